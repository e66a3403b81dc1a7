// The number edit and the append edit driven through their real widgets.
#include "ui/controls/Edits.h"

#include <gtest/gtest.h>

#include <QKeyEvent>

#include "KitTestSupport.h"

namespace {

const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

void Type(QWidget& w, const QString& keys) {
  for (QChar ch : keys) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
    QCoreApplication::sendEvent(&w, &press);
  }
}

void Key(QWidget& w, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers);
  QCoreApplication::sendEvent(&w, &press);
}

TEST(NumberEdit, CommaLocale) {
  CNumberEdit edit;
  edit.SetLocale(QLocale(QLocale::German, QLocale::Germany));
  ASSERT_EQ(edit.DecimalSeparator(), ",");
  edit.show();
  Type(edit, "-12.,5,x");
  EXPECT_EQ(edit.text(), "-12,5");
  ASSERT_TRUE(edit.GetNumber().has_value());
  EXPECT_DOUBLE_EQ(*edit.GetNumber(), -12.5);
  // A second minus at the start, and one after the first character.
  Key(edit, Qt::Key_Home);
  Type(edit, "-");
  Key(edit, Qt::Key_Right);
  Type(edit, "-");
  EXPECT_EQ(edit.text(), "-12,5");
  // Select all and type the sign: the sign alone.
  edit.selectAll();
  Type(edit, "-");
  EXPECT_EQ(edit.text(), "-");
  EXPECT_FALSE(edit.GetNumber().has_value());
  edit.SetNumber(-3.25, 2);
  EXPECT_EQ(edit.text(), "-3,25");
  EXPECT_DOUBLE_EQ(*edit.GetNumber(), -3.25);
  // Typing over the separator replaces it.
  edit.setSelection(2, 1);
  Type(edit, ",");
  EXPECT_EQ(edit.text(), "-3,25");
  Key(edit, Qt::Key_Backspace);
  EXPECT_EQ(edit.text(), "-325");
}

TEST(NumberEdit, PointLocale) {
  CNumberEdit edit;
  edit.SetLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  edit.show();
  Type(edit, "1,234.5.6");  // the first separator typed is the decimal one
  EXPECT_EQ(edit.text(), "1.23456");
  EXPECT_DOUBLE_EQ(*edit.GetNumber(), 1.23456);
  edit.setText("1,234.5");  // grouping read by the one parser
  EXPECT_DOUBLE_EQ(*edit.GetNumber(), 1234.5);
  edit.setText("12abc");
  EXPECT_FALSE(edit.GetNumber().has_value());
}

TEST(AppendEdit, AppendsAtTheEndPastTheOldLimit) {
  CAppendEdit edit;
  edit.resize(300, 100);
  edit.show();
  EXPECT_TRUE(edit.isReadOnly());
  edit.AppendText("Looking for the filter wheel on COM3 ... ", FALSE);
  edit.AppendText("found.", TRUE);
  edit.AppendText("Next", TRUE);
  EXPECT_EQ(edit.toPlainText(), "Looking for the filter wheel on COM3 ... found.\nNext\n");
  // The caret moved to the start by the operator: text still goes at the end.
  QTextCursor c = edit.textCursor();
  c.movePosition(QTextCursor::Start);
  edit.setTextCursor(c);
  const QString big(40000, QChar('x'));
  edit.AppendText(big, TRUE);
  edit.AppendText("tail", FALSE);
  EXPECT_TRUE(edit.toPlainText().endsWith(big + "\ntail"));
  EXPECT_TRUE(edit.toPlainText().startsWith("Looking"));
  kit_test::SaveScreenshot(kit_test::Render(edit, Qt::white), "append-edit");
}

}  // namespace
