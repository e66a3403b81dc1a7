#include "ui/dialogs/DialogCommon.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

#include "platform/Prompt.h"

namespace settings_dialogs {

QDialogButtonBox* OkCancelButtons(QDialog& dialog) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  return buttons;
}

void ShowRefusal(const std::string& message) {
  platform::GetPrompt().Ask(message, "Corvane", platform::MB_OK | platform::MB_ICONWARNING);
}

}  // namespace settings_dialogs
