#pragma once

class QWidget;

// Enter held with Shift, Ctrl or Alt presses no button of the window, the
// focused one included (the toolkit's buttons would take it as a plain Enter).
void IgnoreModifiedEnter(QWidget* window);
