#include "engine/core/fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velko {
namespace {

struct Base3 {
    int a = 0;
    float b = 0.0f;
    bool c = false;
};
// One more bool: it fits Base3's padding, so sizeof stays, and the count does not.
struct Base3AndABool {
    int a = 0;
    float b = 0.0f;
    bool c = false;
    bool d = false;
};
static_assert(sizeof(Base3) == sizeof(Base3AndABool));

struct Inner {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};
struct Nested {
    Inner position;        // a struct counts as one field
    std::string name;
    std::vector<int> list;
    const Inner* pointer = nullptr;
    enum class Kind { A, B } kind = Kind::A;
};
struct Empty {};

TEST(FieldCount, CountsFieldsNotBytes) {
    EXPECT_EQ(fieldCount<Base3>(), 3u);
    EXPECT_EQ(fieldCount<Base3AndABool>(), 4u);
    EXPECT_EQ(fieldCount<Inner>(), 3u);
    EXPECT_EQ(fieldCount<Nested>(), 5u);
    EXPECT_EQ(fieldCount<Empty>(), 0u);
}

}  // namespace
}  // namespace velko
