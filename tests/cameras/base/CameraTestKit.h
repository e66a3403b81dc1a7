#pragma once
// Fixtures for the camera base tests: a log in a temporary folder, a
// private camera context, frames and PNG text chunks read back from files.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "appbase/log/LogFile.h"
#include "cameras/base/CameraContext.h"
#include "cameras/base/CameraTypes.h"
#include "platform/Prompt.h"
#include "support/TestSupport.h"

namespace camera_test {

// A log, a context with a scripted prompt and a temporary image folder.
class CameraFixture : public ::testing::Test {
 protected:
  CameraFixture()
      : log(std::make_shared<CLogFile>((dir / "logs").string(), "camera", 4)),
        prompt(std::make_shared<platform::ScriptedPrompt>()),
        context(std::make_shared<CDefaultCameraContext>()),
        scope(context) {
    context->SetPrompt(prompt);
    context->SetLog(log);
    context->SetProgramVersion("1.4.23.1");
  }

  std::string LogText() {
    log->Flush();
    std::string text;
    for (const auto& path : log->GetLogFilePaths()) text += testing_support::ReadFile(path);
    return text;
  }
  std::string Images(const std::string& rel = "") const { return (dir / "images" / rel).string(); }

  testing_support::TempDir dir;
  std::shared_ptr<CLogFile> log;
  std::shared_ptr<platform::ScriptedPrompt> prompt;
  std::shared_ptr<CDefaultCameraContext> context;
  ScopedCameraContext scope;
};

// A 16-bit grey bitmap whose pixel (row r, column c) is r * 100 + c.
inline BitmapPtr MakeFrame(int width, int height) {
  BitmapPtr bitmap(FreeImage_AllocateT(FIT_UINT16, width, height, 16));
  for (int r = 0; r < height; ++r) {
    auto* line = reinterpret_cast<uint16_t*>(FreeImage_GetScanLine(bitmap.get(), r));
    for (int c = 0; c < width; ++c) line[c] = static_cast<uint16_t>(r * 100 + c);
  }
  return bitmap;
}

// A frame of noise, which compresses too little to fit under a small limit.
inline BitmapPtr NoiseFrame(int width, int height) {
  BitmapPtr bitmap = MakeFrame(width, height);
  uint32_t state = 12345;
  for (int r = 0; r < height; ++r) {
    auto* line = reinterpret_cast<uint16_t*>(FreeImage_GetScanLine(bitmap.get(), r));
    for (int c = 0; c < width; ++c)
      line[c] = static_cast<uint16_t>((state = state * 1664525u + 1013904223u) >> 16);
  }
  return bitmap;
}

inline IMAGE_INFO SampleInfo() {
  IMAGE_INFO info;
  info.SiteID = "KPNO";
  info.Latitude = 31.9583;
  info.Longitude = -111.5967;
  info.FrameNumber = 4;
  info.StartTime.wYear = 2024;
  info.StartTime.wMonth = 3;
  info.StartTime.wDay = 5;
  info.StartTime.wHour = 7;
  info.StartTime.wMinute = 8;
  info.StartTime.wSecond = 9;
  info.StartTime.wMilliseconds = 10;
  info.FilterPosition = 3;
  info.Wavelength = 557.7;
  info.FilterLabel = "OI";
  info.FilterDescription = "Green line";
  info.ExposureMs = 1500;
  info.Binning = "2x2";
  info.CCDGain = "4x";
  info.EMGain = 300;
  info.ShutterOpen = 5;
  info.ReadoutSpeed = "1 MHz";
  info.ReadoutPort = "Conventional";
  info.BitDepth = 16;
  info.LightSensor = 2;
  info.CCDTemperature = -60.04;
  info.FilterWheelTemperature = -999.5;
  info.SunElevation = -12.5;
  info.MoonElevation = 3.456;
  info.MoonPhase = 45.25;
  return info;
}

struct PngChunk {
  std::string type;
  std::string data;
};

// The chunks of a PNG file, in file order.
inline std::vector<PngChunk> ReadPngChunks(const std::filesystem::path& file) {
  std::string bytes = testing_support::ReadFile(file);
  std::vector<PngChunk> chunks;
  if (bytes.size() < 8 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return chunks;
  size_t pos = 8;
  while (pos + 12 <= bytes.size()) {
    auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])); };
    uint32_t length = b(pos) << 24 | b(pos + 1) << 16 | b(pos + 2) << 8 | b(pos + 3);
    if (pos + 12 + length > bytes.size()) break;
    chunks.push_back({bytes.substr(pos + 4, 4), bytes.substr(pos + 8, length)});
    pos += 12 + length;
  }
  return chunks;
}

// Key and text of every text chunk (tEXt, or uncompressed iTXt).
inline std::vector<std::pair<std::string, std::string>> ReadPngTexts(
    const std::filesystem::path& file) {
  std::vector<std::pair<std::string, std::string>> texts;
  for (const auto& chunk : ReadPngChunks(file)) {
    const std::string& d = chunk.data;
    size_t keyEnd = d.find('\0');
    if (keyEnd == std::string::npos) continue;
    std::string key = d.substr(0, keyEnd);
    if (chunk.type == "tEXt") {
      texts.emplace_back(key, d.substr(keyEnd + 1));
    } else if (chunk.type == "iTXt") {
      // keyword 0 compression-flag compression-method language 0 translated 0 text
      size_t p = keyEnd + 3;
      size_t langEnd = d.find('\0', p);
      size_t transEnd = langEnd == std::string::npos ? langEnd : d.find('\0', langEnd + 1);
      if (transEnd == std::string::npos) continue;
      texts.emplace_back(key, d.substr(transEnd + 1));
    }
  }
  return texts;
}

}  // namespace camera_test
