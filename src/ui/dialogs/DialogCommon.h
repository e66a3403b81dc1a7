#pragma once
// Pieces every settings dialog of the main window shares.
#include <string>

class QDialog;
class QDialogButtonBox;

namespace settings_dialogs {

// "OK" (object name "1", the default button) and "Cancel" ("2"), wired to
// the dialog's accept and reject.
QDialogButtonBox* OkCancelButtons(QDialog& dialog);

// A refusal on OK: the message with "OK" only; the dialog stays open.
void ShowRefusal(const std::string& message);

}  // namespace settings_dialogs
