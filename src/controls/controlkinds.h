#pragma once
// Tells the control factory how to make every control kind. Called once at start-up, on the window
// thread, before the factory's first fill.

void RegisterControlKinds();
