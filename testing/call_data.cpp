#include "testing/call_data.h"

std::string Call(const std::string& caller) {
  return R"({"Source":"Zorvik","V":")" + caller + R"("})";
}
