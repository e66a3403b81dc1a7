#pragma once
// Message boxes for code that is not a dialog, asked on the user-interface
// thread whichever thread asks.
#include <QObject>

#include "platform/Prompt.h"

class CQtPrompt final : public platform::Prompt {
 public:
  // `context` lives on the user-interface thread.
  explicit CQtPrompt(QObject* context) : m_context(context) {}
  int Ask(const std::string& text, const std::string& caption, unsigned flags) override;
  void Notify(const std::string& text, const std::string& caption, unsigned flags) override;

 private:
  QObject* m_context;
};
