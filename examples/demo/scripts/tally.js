// Page script of the tally page (examples/demo/tally.xml): a running total of the quantities typed.
// It runs once the page is shown; the buttons' and the field's listeners call the functions below
// by name. The total lives as long as the page is on show.
var total = 0;
var entries = 0;
var quantity = page.findInputByID("qty");
var totalText = page.findTextByID("total");
var entriesText = page.findTextByID("entries");
var prompt = page.findTextByID("prompt");

function show() {
    totalText.value = String(total);
    // Large totals stand out.
    totalText.fgcolor = total >= 100 ? 0xC62828 : 0x1A1A1A;
    entriesText.value = entries === 0 ? "Nothing added yet"
                                      : entries + (entries === 1 ? " entry" : " entries") + " added";
}

// Adds the typed quantity; 0 keeps the focus in the field for the next one.
function addQuantity() {
    var n = parseInt(quantity.value, 10);
    if (isNaN(n) || n <= 0) {
        prompt.value = "Type a quantity above 0";
        return 0;
    }
    total += n;
    entries += 1;
    quantity.value = "";
    prompt.value = "Added " + n;
    show();
    return 0;
}

function onQuantityDone(input, fromScan) {
    return addQuantity();
}

function onAdd(button) {
    addQuantity();
    // Back to the field for the next quantity (this ends the script).
    page.setFocus("qty");
}

function onClear(button) {
    total = 0;
    entries = 0;
    prompt.value = "Type a quantity, then Enter or Add";
    show();
}

quantity.setOnEditFinishedListener("onQuantityDone");
page.findButtonByID("add").setOnClickListener("onAdd");
page.findButtonByID("clear").setOnClickListener("onClear");
show();
