#pragma once

class QDialog;

// Runs the dialog as a child window of the main frame's MDI area until it finishes and returns
// true; returns false (the dialog not shown) when the application has no main frame. The caller
// keeps the dialog. Opened while a modal window is up, the dialog runs modally over that window
// instead (and true is returned).
bool runInMainFrame(QDialog *dialog);
