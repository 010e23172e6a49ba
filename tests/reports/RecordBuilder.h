#pragma once
// Verification records for the report tests: a sound calculator of a given
// model and platform reports the centres of every tolerance window (the
// simulator's physics), and named values ("t1.2" at point 1, "P3.1" ...)
// replace single readings to make a device fail where a test wants it.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "model/Modification.h"
#include "storage/ResultsRecord.h"

namespace zr3::test {

struct PointCentres {
  float t[3];  // t1, t2, t3 (= tн)
  float dt;
  float m[3];  // M1, M2, M3
  float q12;   // = Qтв of the first limits
  float qg;
  float qtvSecond;  // Qтв judged against the second row-12 limits
  float p;
};

inline constexpr PointCentres kCentres[2] = {
    {{66.638f, 64.638f, 65.638f},
     2.000f,
     {31.351f, 31.386f, 31.368f},
     0.2624f,
     8.6230f,
     8.8854f,
     0.1000f},
    {{106.441f, 104.441f, 105.441f},
     2.000f,
     {30.518f, 30.565f, 30.541f},
     0.2578f,
     13.5033f,
     13.7611f,
     1.6000f},
};

inline constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();

class RecordBuilder {
 public:
  RecordBuilder(uint8_t model, uint16_t platform) : desc_(model, platform) {
    r_.version.SetDeviceType(5890);
    r_.version.SetModelCode(model);
    r_.version.SetPlatformWord(platform);
    r_.version.SetFirmware(platform >= 0x0500 ? 0x0501 : 0x0303);
    r_.version.SetSerialNumber(1234567);
    r_.printDate = {2026, 12, 5, 18, 10, 30, 0, 0};
    r_.date = r_.printDate;
    r_.verifier = "Петров П.П.";
    r_.manufacturer = "KELVORAN";
    r_.extTemperature = 22.5f;
    r_.extHumidity = 45.3f;
    r_.extPressure = 101.32f;
    const bool compact = platform < 0x0500;
    const bool pressure = model >= 3 && model <= 5;
    for (int point = 1; point <= 2; ++point) {
      const PointCentres& c = kCentres[point - 1];
      ArchiveRecord& a = r_.Archive(point);
      a = compact ? ArchiveRecord::NoValue() : ArchiveRecord{};
      if (pressure) r_.Current(point) = compact ? CurrentValues::NoValue() : CurrentValues{};
      a.SetDp(32.0f);
      for (int k = 0; k < desc_.HeatInputCount(); ++k) {
        const int f = desc_.FirstChannel(k);
        for (int i = 0; i < desc_.ChannelCount(k); ++i) {
          a.SetT(f + i, c.t[i]);
          a.SetV(f + i, 32.0f);
          a.SetM(f + i, c.m[i]);
          if (pressure) r_.Current(point).SetP(f + i, c.p);
        }
        a.SetTn(k, c.t[2]);
        a.SetDt(k, c.dt);
        a.SetQtv(k, SecondQtvLimits(model, compact, k) ? c.qtvSecond : c.q12);
        a.SetQ12(k, c.q12);
        a.SetQg(k, c.qg);
      }
    }
  }

  // Whether heat input k's Qтв is judged against the second row-12 limits.
  static bool SecondQtvLimits(uint8_t model, bool compact, int k) {
    if (model == 5) return k == 0;
    return model == 2 || model == 3 || ((model == 0 || model == 4) && !compact);
  }

  RecordBuilder& Serial(uint32_t s) {
    r_.version.SetSerialNumber(s);
    return *this;
  }
  RecordBuilder& Mode(int m) {
    r_.mode = m;
    return *this;
  }
  RecordBuilder& Maker(const std::string& m) {
    r_.manufacturer = m;
    return *this;
  }
  RecordBuilder& Verifier(const std::string& v) {
    r_.verifier = v;
    return *this;
  }
  RecordBuilder& PrintDate(int year, int month, int day) {
    r_.printDate.year = static_cast<uint16_t>(year);
    r_.printDate.month = static_cast<uint16_t>(month);
    r_.printDate.day = static_cast<uint16_t>(day);
    return *this;
  }
  RecordBuilder& Calibration(int32_t length, uint16_t crc) {
    r_.calibrationLength = length;
    r_.calibrationCrc = crc;
    return *this;
  }
  RecordBuilder& Ambient(float temperature, float humidity, float pressure) {
    r_.extTemperature = temperature;
    r_.extHumidity = humidity;
    r_.extPressure = pressure;
    return *this;
  }
  RecordBuilder& Fault(int point, uint16_t word) {
    SetFaultWordOfPoint(r_, point, word);
    return *this;
  }

  // One reading by its protocol name: "t1.2" is t1 of heat input 2; "ДП"
  // has no heat input. Pressure names set the current block of the point.
  RecordBuilder& Set(const std::string& name, int point, float value) {
    const size_t dot = name.rfind('.');
    const std::string row = dot == std::string::npos ? name : name.substr(0, dot);
    const int k = dot == std::string::npos ? 0 : std::stoi(name.substr(dot + 1)) - 1;
    const int f = desc_.FirstChannel(k);
    ArchiveRecord& a = r_.Archive(point);
    auto index = [&row](char prefix) {
      return row.size() == 2 && row[0] == prefix ? row[1] - '1' : -1;
    };
    if (index('t') >= 0) {
      a.SetT(f + index('t'), value);
    } else if (index('V') >= 0) {
      a.SetV(f + index('V'), value);
    } else if (index('M') >= 0) {
      a.SetM(f + index('M'), value);
    } else if (index('P') >= 0) {
      r_.Current(point).SetP(f + index('P'), value);
    } else if (row == "dt") {
      a.SetDt(k, value);
    } else if (row == "tн") {
      a.SetTn(k, value);
    } else if (row == "ДП") {
      a.SetDp(value);
    } else if (row == "Qтв") {
      a.SetQtv(k, value);
    } else if (row == "Q12") {
      a.SetQ12(k, value);
    } else if (row == "Qг") {
      a.SetQg(k, value);
    } else {
      ADD_FAILURE() << "unknown reading " << name;
    }
    return *this;
  }

  // The same reading at both test points.
  RecordBuilder& SetBoth(const std::string& name, float value1, float value2) {
    Set(name, 1, value1);
    return Set(name, 2, value2);
  }

  ResultsRecord Build() const { return r_; }
  operator ResultsRecord() const { return r_; }

 private:
  ModificationDescriptor desc_;
  ResultsRecord r_;
};

// A record whose every reading is the no-value mark: every applicable value
// fails, so the out-of-range list names exactly the cells the protocol shows.
inline ResultsRecord NoValueRecord(uint8_t model, uint16_t platform) {
  ResultsRecord r = RecordBuilder(model, platform).Build();
  for (int p = 1; p <= 2; ++p) {
    r.Archive(p) = ArchiveRecord::NoValue();
    r.Current(p) = CurrentValues::NoValue();
  }
  return r;
}

}  // namespace zr3::test
