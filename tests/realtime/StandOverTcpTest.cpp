// A whole verification on the real clock with the stand reached over the
// network: zr3-sim serves it as a serial-device server on loopback, the
// program's COM port is tcp:127.0.0.1:PORT. Nothing else about the run changes.
#include <gtest/gtest.h>

#include "app/Cp1251.h"
#include "realtime/RealTimeRun.h"
#include "support/TestSupport.h"

namespace zr3 {
namespace {

namespace fs = std::filesystem;

realtime::RunSpec TcpSpec() {
  realtime::RunSpec spec;
  spec.vestora = fs::path(ZR3_BINARY_DIR) / "zr3-vestora";
  spec.sim = fs::path(ZR3_BINARY_DIR) / "sim" / "zr3-sim";
  spec.standOverTcp = true;
  spec.serial = "12345679";
  return spec;
}

TEST(RealTimeStandOverTcp, SoundDeviceIsGoden) {
  const realtime::RunSpec spec = TcpSpec();
  ASSERT_TRUE(fs::exists(spec.vestora)) << spec.vestora;
  ASSERT_TRUE(fs::exists(spec.sim)) << spec.sim;
  test::TempDir dir;
  const realtime::RunResult r = realtime::RunVerification(dir.path(), spec);
  ASSERT_TRUE(r.failure.empty()) << r.failure;
  const std::string log = cp1251::ToUtf8(realtime::ReadBytes(r.log));
  ASSERT_FALSE(r.timedOut) << "killed after " << spec.limitSeconds << " s\n" << log;
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err << log;
  EXPECT_EQ(realtime::Field(r.out, "serial"), "12-345679") << r.out;
  EXPECT_EQ(realtime::Field(r.out, "verdict"), "ГОДЕН") << r.out << log;
  // The stand's commands went over the network port.
  const std::string settings = cp1251::ToUtf8(realtime::ReadBytes(r.home / "settings.ini"));
  EXPECT_NE(settings.find("COM7=tcp:127.0.0.1:"), std::string::npos) << settings;
  EXPECT_NE(log.find("ПЛН5(0"), std::string::npos) << log;
  EXPECT_EQ(r.simExitCode, 0);
}

TEST(RealTimeStandOverTcp, VanishingStandEndsTheRunWithItsMessage) {
  realtime::RunSpec spec = TcpSpec();
  spec.standScenario = "stand-vanish";
  test::TempDir dir;
  const realtime::RunResult r = realtime::RunVerification(dir.path(), spec);
  ASSERT_TRUE(r.failure.empty()) << r.failure;
  const std::string log = cp1251::ToUtf8(realtime::ReadBytes(r.log));
  ASSERT_FALSE(r.timedOut) << "killed after " << spec.limitSeconds << " s\n" << log;
  EXPECT_NE(r.exitCode, 0) << r.out;
  // Gone after the first pulse train: the next stand command finds the line
  // hung up, the operator is told so (on stderr; the log keeps the text as
  // the port gave it) and the run ends unsuccessfully, nothing stored.
  EXPECT_NE(r.err.find("Информация: Ошибка обмена данными через COM-порт (код 5)! -> OK"),
            std::string::npos)
      << r.err << log;
  EXPECT_NE(log.find("Информация: Ошибка выполнения ReadFile (код 5)! -> OK"), std::string::npos)
      << log;
  EXPECT_NE(r.out.find("status: Операция завершена НЕ успешно!"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("error: Поверка не завершена, ничего не сохранено."), std::string::npos)
      << r.err;
  EXPECT_TRUE(realtime::Field(r.out, "verdict").empty()) << r.out;
  EXPECT_FALSE(fs::exists(r.home / "Report.htm"));
  EXPECT_EQ(r.simExitCode, 0);
}

}  // namespace
}  // namespace zr3
