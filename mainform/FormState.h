#pragma once

namespace kelvast {

// What the window is doing. Every command's enabled state and every refusal
// for the window's sake follow from it (TMainForm::updateActions).
enum class TFormState {
    Idle,              // nothing runs; Stopped is true
    Analysing,         // RunAnalysis is at work; its progress points run the commands
    Refreshing,        // one folder is scanned afresh for Refresh
    ReadingSavedScan,  // a saved scan is read, to be shown or compared with
    EndedByError,      // an analysis ended by an error: the tree keeps what it found, Stopped stays false
};

}  // namespace kelvast
