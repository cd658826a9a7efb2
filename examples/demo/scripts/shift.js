// Page script of the shift check page (examples/demo/shift.xml). It runs once the page is shown,
// decides the shift from the terminal's clock and asks for the result page with it. requestUrl
// ends the script at once: nothing after it runs.
var hour = new Date().getHours();
var shift;
if (hour >= 6 && hour < 14) shift = "early";
else if (hour >= 14 && hour < 22) shift = "late";
else shift = "night";
page.requestUrl("shiftresult?shift=" + shift + "&hour=" + hour);
