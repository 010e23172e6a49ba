// Parameters.txt: any bytes; the connection's log text never depends on the
// password.
#include <cstdlib>
#include <string_view>

#include "app/ConfigFiles.h"

using namespace zr3;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  ProductionDbConnection conn;
  ParseParameters(bytes, conn);
  ProductionDbConnection other = conn;
  other.password = conn.password + "x";
  if (conn.DescribeForLog() != other.DescribeForLog()) std::abort();
  return 0;
}
