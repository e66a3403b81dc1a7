// The serial-port collection and its conversions to and from _COM_SETTINGS.
#include <gtest/gtest.h>

#include <stdexcept>

#include "appbase/xml/XmlDocument.h"
#include "devicemanager/settings/SerialSettings.h"
#include "devicemanager/settings/SettingExceptions.h"

using namespace Settings;

namespace {

// The numbers mix two kinds: port, baud and data bits are plain values, while parity, stop bits
// and flow control are option indices. Stop bits 0, for example, is the option whose text is "1".
_COM_SETTINGS Record(int port, int baud, int dataBits, int parity, int stopBits, int flow) {
  _COM_SETTINGS s;
  s.port = port;
  s.baud = baud;
  s.dataBits = dataBits;
  s.parity = parity;
  s.stopBits = stopBits;
  s.flowControl = flow;
  return s;
}

// The setting is written under a fresh root and only the root's content comes back, so expected
// texts begin with the setting's own element. Passing true to SerializeXML writes; false reads.
std::string Written(SettingInterface& s) {
  XmlDocument out;
  EXPECT_TRUE(out.Create("Settings"));
  auto root = out.GetDocumentElement();
  s.SerializeXML(out, *root, true);
  return root->GetInnerXml();
}

TEST(SerialSettings, DefaultsAndTheirXml) {
  SerialCollectionSetting s;
  EXPECT_EQ(s.GetName(), "serialSettings");
  EXPECT_EQ(s.GetSerialSettings(), Record(0, 9600, 8, 0, 0, 0));
  // Children come out in byte order of their names. For data bits the index equals the value (8
  // and 8), but baud 9600 has index 2.
  EXPECT_EQ(Written(s),
            "<serialSettings><baud><index>2</index><value>9600</value></baud>"
            "<dataBits><index>8</index><value>8</value></dataBits>"
            "<flowControl><index>0</index><value>None</value></flowControl>"
            "<parity><index>0</index><value>None</value></parity>"
            "<port><value>0</value><defaultValue>0</defaultValue><minValue>0</minValue>"
            "<maxValue>256</maxValue></port>"
            "<stopBits><index>0</index><value>1</value></stopBits></serialSettings>");
}

TEST(SerialSettings, RecordRoundTrip) {
  SerialCollectionSetting s;
  const _COM_SETTINGS r = Record(17, 152000, 7, 2, 1, 2);
  s.SetSerialSettings(r);
  // 152000 is the last of nine speeds, counted from 0, so the record's speed is stored as index 8.
  EXPECT_EQ(s.GetEnumSetting("baud")->GetIndex(), 8);
  EXPECT_EQ(s.GetSerialSettings(), r);
  // The same collection takes the other eight speeds in turn, so each update must replace the
  // speed before it.
  for (int baud : {300, 2400, 9600, 14400, 19200, 28800, 38400, 57600}) {
    s.SetSerialSettings(Record(1, baud, 8, 0, 0, 0));
    EXPECT_EQ(s.GetSerialSettings().baud, baud);
  }
}

// Each refused field: the exception, its text, and which fields already changed.
TEST(SerialSettings, RefusedFieldsStopTheUpdateWhereTheyAre) {
  struct Case {
    _COM_SETTINGS record;
    std::string message;
    // Fields are applied in the order port, baud, data bits, parity, stop bits, flow control, with
    // no rollback. With port 5 and baud 115200 the port is stored, the baud throws, and the
    // remaining fields keep their starting values. Speed and data bits are refused by text, parity
    // and flow control by index.
    _COM_SETTINGS after;  // starting from port 3, 19200, 8, None, 1, None
  } cases[] = {
      {Record(257, 9600, 8, 0, 0, 0), "Integer value 257 out of range [0,256]",
       Record(3, 19200, 8, 0, 0, 0)},
      {Record(5, 115200, 7, 1, 1, 1),
       "Value \"115200\" is not valid value for enum [[0,300],[1,2400],[2,9600],[3,14400],"
       "[4,19200],[5,28800],[6,38400],[7,57600],[8,152000]]",
       Record(5, 19200, 8, 0, 0, 0)},
      {Record(5, 9600, 5, 1, 1, 1), "Value \"5\" is not valid value for enum [[7,7],[8,8]]",
       Record(5, 9600, 8, 0, 0, 0)},
      {Record(5, 9600, 7, 3, 1, 1), "Index 3 is not valid for enum [[0,None],[1,Odd],[2,Even]]",
       Record(5, 9600, 7, 0, 0, 0)},
      {Record(5, 9600, 7, 1, 1, 7),
       "Index 7 is not valid for enum [[0,None],[1,Xon/Xoff],[2,RTS/CTS]]",
       Record(5, 9600, 7, 1, 1, 0)},
  };
  for (const auto& c : cases) {
    // A refused update leaves a half-changed collection, so each case needs a new one.
    SerialCollectionSetting s;
    s.SetSerialSettings(Record(3, 19200, 8, 0, 0, 0));
    try {
      s.SetSerialSettings(c.record);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const Utilities::CustomException& e) {
      EXPECT_EQ(e.what(), c.message);
    }
    EXPECT_EQ(s.GetSerialSettings(), c.after) << c.message;
  }
}

// A value a user picked is refused with its reason and changes nothing.
TEST(SerialSettings, TrySetRefusesWithoutChangingAnything) {
  SerialCollectionSetting s;
  s.SetSerialSettings(Record(3, 19200, 8, 0, 0, 0));
  std::string error;
  // Data bits 6 is the refused field. Port 9 and baud 9600 come before it and are valid, yet they
  // must not be stored either: the port stays 3.
  EXPECT_FALSE(s.TrySetSerialSettings(Record(9, 9600, 6, 1, 0, 0), error));
  EXPECT_EQ(error, "Value \"6\" is not valid value for enum [[7,7],[8,8]]");
  EXPECT_EQ(s.GetSerialSettings(), Record(3, 19200, 8, 0, 0, 0));
  EXPECT_TRUE(s.TrySetSerialSettings(Record(9, 57600, 7, 1, 2, 1), error));
  EXPECT_EQ(s.GetSerialSettings(), Record(9, 57600, 7, 1, 2, 1));
}

TEST(SerialSettings, BaudTextsConvertLikeStoi) {
  SerialCollectionSetting s;
  auto baud = s.GetEnumSetting("baud");
  // SetValues accepts texts that are not numbers; they are converted only when the record is read.
  // "  +4800 baud" gives 4800: leading spaces are skipped, the sign is taken and the conversion
  // stops at the first character that is no digit.
  baud->SetValues({{0, "  +4800 baud"}, {1, "fast"}, {2, "99999999999"}, {3, "-12"}}, 0, 0);
  EXPECT_EQ(s.GetSerialSettings().baud, 4800);
  baud->SetIndex(3);
  // A negative speed is returned as it stands, since reading the record makes no range check.
  EXPECT_EQ(s.GetSerialSettings().baud, -12);
  baud->SetIndex(1);
  // The exception is caught by hand because its text is compared as well as its type.
  try {
    s.GetSerialSettings();
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "invalid stoi argument");
  }
  // 99999999999 is a well-formed number but exceeds the largest 32-bit int, 2147483647, hence a
  // different exception from the one for "fast".
  baud->SetIndex(2);
  try {
    s.GetSerialSettings();
    ADD_FAILURE();
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "stoi argument out of range");
  }
}

TEST(SerialSettings, ReadingFallsBackAndTakesPortsAsTheyAre) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadXml(
      "<Settings><serialSettings><baud><index>12</index><value>x</value></baud>"
      "<port><value>400</value></port><parity><index>2</index></parity></serialSettings>"
      "</Settings>"));
  SerialCollectionSetting s;
  auto root = doc.GetDocumentElement();
  s.SerializeXML(doc, *root, false);
  // Port 400 is kept although the maximum is 256. Baud index 12 has no option, so the speed is the
  // default 9600. Parity needs only its index, and the three fields without elements keep their
  // values.
  EXPECT_EQ(s.GetSerialSettings(), Record(400, 9600, 8, 2, 0, 0));
}

TEST(SerialSettings, ACloneIsAPlainCollection) {
  SerialCollectionSetting s;
  s.SetSerialSettings(Record(4, 2400, 7, 1, 2, 0));
  auto clone = s.Clone();
  // A clone has no GetSerialSettings, so code holding one must fetch the children by name, as
  // below.
  EXPECT_EQ(std::dynamic_pointer_cast<SerialCollectionSetting>(clone), nullptr);
  auto plain = std::dynamic_pointer_cast<CollectionSetting>(clone);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->GetName(), "serialSettings");
  EXPECT_EQ(plain->GetEnumSetting("baud")->GetValue(), "2400");
  EXPECT_EQ(plain->GetIntSetting("port")->GetValue(), 4);
  EXPECT_EQ(Written(*plain), Written(s));
}

TEST(SerialSettings, PortEnumeration) {
  SerialPortSetting p;
  EXPECT_EQ(p.GetName(), "Port");
  EXPECT_EQ(p.GetDescription(), "RS232 Port");
  // A new port list has no options, and index -1 stands for no choice.
  EXPECT_EQ(p.GetIndex(), -1);
  EXPECT_TRUE(p.GetValues().empty());
  EXPECT_EQ(std::dynamic_pointer_cast<SerialPortSetting>(p.Clone()), nullptr);
}

}  // namespace
