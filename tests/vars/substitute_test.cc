#include "vars/substitute.h"

#include <gtest/gtest.h>

namespace tallimar {
namespace {

TEST(Substitute, ReplacesATextVariableAndOneDotAfterIt) {
  FailureDispatch dispatch;
  Memvars vars(dispatch);
  vars.Set("DRV", "C:\\TM\\");
  vars.Set("A_1", "x");
  vars.Set("EMPTY", "");
  vars.Set("ZTM", true);
  vars.Set("N", 5.0);
  vars.Set("WHEN", Date::FromYmd(1992, 3, 5));
  vars.Set("SELF", "&DRV.");
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"&DRV.TM.USE", "C:\\TM\\TM.USE"},
      {"&drv.TM.USE", "C:\\TM\\TM.USE"},  // names in any letter case
      {"&DRV..TM", "C:\\TM\\.TM"},        // one dot only
      {"&DRVTM.USE", "&DRVTM.USE"},       // the name runs on: DRVTM does not exist
      {"File &DRV", "File C:\\TM\\"},     // a name at the end of the text
      {"&DRV&DRV.", "C:\\TM\\C:\\TM\\"},
      {"&A_1-&A_1.", "x-x"},
      {"[&EMPTY.]", "[]"},
      {"&NOSUCH.TM.USE", "&NOSUCH.TM.USE"},      // no such variable
      {"&ZTM. &N. &WHEN.", "&ZTM. &N. &WHEN."},  // not texts
      {"&1DRV.", "&1DRV."},                      // a digit starts no name
      {"& DRV.", "& DRV."},
      {"&&DRV.", "&C:\\TM\\"},
      {"&_X", "&_X"},
      {"&", "&"},
      {"a & b", "a & b"},
      {"&SELF.TM", "&DRV.TM"},  // a value is not scanned again
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Substitute(c.text, vars), c.expected) << c.text;
}

}  // namespace
}  // namespace tallimar
