// The map store's record texts, bare and list-wrapped, turned into JSON.
#include "common/text/list_repr_json.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Row {
  const char* name;
  std::string text;
  std::string json;
};

// Quotes are changed before brackets are looked for: x['y']z first becomes x["y"]z, then loses ["
// and "] and ends as xyz. The same removal that strips the list wrapper therefore also hits such
// pairs inside a value.
const Row kRows[] = {
    {"bare", "{u'tilename': u'5.png', u'zoomlevel': 20.0}",
     "{\"tilename\": \"5.png\", \"zoomlevel\": 20.0}"},
    {"list_wrapped", "[\"{u'tilename': u'5.png', u'zoomlevel': 20.0}\"]",
     "{\"tilename\": \"5.png\", \"zoomlevel\": 20.0}"},
    {"space_u_in_a_value", "{u'p': u'a uxb'}", "{\"p\": \"a xb\"}"},
    {"bracket_quote_in_a_value", "{u'p': u'a[\"b\"]c'}", "{\"p\": \"abc\"}"},
    {"single_quoted_bracket_becomes_one", "{u'p': u\"x['y']z\"}", "{\"p\": \"xyz\"}"},
    {"empty", "", ""},
    {"one_character", "{", "{"},
    {"only_the_wrapper", "[\"\"]", ""},
};

TEST(StrListReprToJson, SubstitutesLeftToRightOverTheWholeText) {
  for (const Row& row : kRows) {
    EXPECT_EQ(fv::strListReprToJson(row.text), row.json) << row.name;
  }
}

}  // namespace
