/*
 * Checks how SerializeXML(), its bool choosing between saving and loading, carries a filter list
 * and its valid flag to and from the Filters section of a document. Loading replaces the list and
 * consumes the section.
 */
#include <gtest/gtest.h>

#include "appbase/xml/XmlDocument.h"
#include "hardware/filters/FilterList.h"

namespace {

TEST(FilterSection, SavesFiltersThenTheValidFlag) {
  CFilterList list;
  list.AddFilter(630.0, "RED", "oxygen red line");
  list.AddFilter(557.7, "GREEN", "");
  XmlDocument doc;
  ASSERT_TRUE(doc.Create("Settings"));
  int valid = 1;
  list.SerializeXML(doc, true, &valid);
  // Tags are numbered from 1, an empty text becomes an empty element, and 557.7 is written as
  // 5.577000e+02.
  EXPECT_EQ(doc.GetDocumentElement()->GetChild("Filters", false)->GetXml(),
            "<Filters><Filter1><Label>RED</Label><Description>oxygen red line</Description>"
            "<Wavelength>6.300000e+02</Wavelength></Filter1><Filter2><Label>GREEN</Label>"
            "<Description/><Wavelength>5.577000e+02</Wavelength></Filter2>"
            "<ValidSettings>TRUE</ValidSettings></Filters>");
}

TEST(FilterSection, LoadsChildrenNamedFilterInDocumentOrder) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadXml(
      "<Settings><Filters><Filter3><Label>C</Label><Wavelength>4.278e2</Wavelength></Filter3>"
      "<Note>skip</Note><Filter1><Description>no label</Description></Filter1>"
      "<ValidSettings>1</ValidSettings></Filters></Settings>"));
  CFilterList list;
  // OLD must vanish on loading. The number in a tag does not set the place: Filter3 comes first
  // and becomes index 0.
  list.AddFilter(1.0, "OLD", "");
  int valid = 0;
  list.SerializeXML(doc, false, &valid);
  ASSERT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.GetFilterLabel(0), "C");
  EXPECT_DOUBLE_EQ(list.GetFilterWavelength(0), 427.8);
  EXPECT_EQ(list.GetFilterLabel(1), "");
  EXPECT_EQ(list.GetFilterDescription(1), "no label");
  EXPECT_EQ(valid, 1);
  // The section was taken out of the document to be read.
  EXPECT_TRUE(doc.GetDocumentElement()->GetChild("Filters", false)->IsNull());

  XmlDocument empty;
  ASSERT_TRUE(empty.LoadXml("<Settings/>"));
  // A missing section clears both the list and the flag.
  valid = 1;
  list.SerializeXML(empty, false, &valid);
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(valid, 0);
}

}  // namespace
