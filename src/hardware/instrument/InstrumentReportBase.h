#pragma once
// The key/value self-description an instrument reports ("nof=8" and so
// on, one pair per line); derived readers turn the texts into indices.
#include <map>
#include <string>

#include "appbase/util/Types.h"

class CInstrumentReportBase {
 public:
  CInstrumentReportBase() = default;
  virtual ~CInstrumentReportBase() = default;

  void SetSeparator(const std::string& separator) { m_separator = separator; }
  // The value of a key; empty when the report has none.
  std::string GetValue(const std::string& key) const;
  virtual void SetValue(const std::string& key, const std::string& value);
  virtual BOOL IsValid() = 0;

  // Every line "key<separator>value" of the text; blanks around key and
  // value are dropped, lines without the separator are skipped.
  void Parse(const std::string& text);

 private:
  std::string m_separator = "=";
  std::map<std::string, std::string> m_values;
};
