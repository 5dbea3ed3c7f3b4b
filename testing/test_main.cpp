#include <gtest/gtest.h>

#include "utilities/utf8.h"

int main(int argc, char** argv) {
  utf8::UseUtf8Locale();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
