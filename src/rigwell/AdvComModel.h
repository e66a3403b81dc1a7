#pragma once
// Rigwell's "Advanced COM Settings": the six lists, which entry each
// selects for the settings it is given, and the OK and test rules.
#include <string>
#include <vector>

#include "hardware/serial/ComSettings.h"
#include "hardware/serial/ComSettingsChoice.h"

class CSerialPort;

struct ADV_COM_LISTS {
  std::vector<std::string> port, baud, dataBits, parity, stopBits, flowControl;
};

// The lists (each beginning with kSelectOne) for the ports that open.
ADV_COM_LISTS MakeAdvComLists(const std::vector<int>& openablePorts);

// The index of the first entry that begins with `text`, ignoring case; 0
// (the kSelectOne entry) when none does.
int SelectEntryByPrefix(const std::vector<std::string>& entries, const std::string& text);

// The six texts the lists start from: "COM%d", "%d", "%d" and the names of
// the indices (an index above 2 shows the first name, a negative one none).
COM_SETTINGS_TEXT AdvComTexts(const _COM_SETTINGS& settings);

// OK's check: the refusal text when any list still shows kSelectOne.
std::string CheckAdvComSelection(const COM_SETTINGS_TEXT& texts);

// "Test Settings ...": parses the texts into `settings` and tests them on
// the device; the message box text. Settings that cannot be used never
// reach the device.
std::string TestAdvComSettings(const COM_SETTINGS_TEXT& texts, CSerialPort* device,
                               _COM_SETTINGS& settings);
