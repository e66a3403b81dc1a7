/*
 * Decides how a report may travel and strips secrets from the settings that go into it.
 * PlanTransport takes the address apart with libcurl's URL parser, asks IsLoopbackHost about the
 * host, and derives the encryption and whether sending is allowed from the scheme.
 * ExportSettingsForReport passes each value of the settings XML through IsSecretSettingName and
 * then RedactCredentials.
 */
#include "app/crash/reporter/ReportPrivacy.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <strings.h>

#include <cctype>
#include <memory>
#include <pugixml.hpp>
#include <sstream>
#include <string_view>

#include "platform/Settings.h"

namespace crashreport {

std::string RedactCredentials(const std::string& text) {
  std::string out = text;
  size_t pos = 0;
  while ((pos = out.find("://", pos)) != std::string::npos) {
    const size_t start = pos + 3;
    size_t end = start;
    while (end < out.size() && !std::isspace(static_cast<unsigned char>(out[end])) &&
           std::string_view("/?#\"'<>").find(out[end]) == std::string_view::npos)
      ++end;
    const size_t at = out.rfind('@', end == start ? start : end - 1);
    if (at != std::string::npos && at >= start && at < end) {
      out.replace(start, at - start, "***");
      end = start + 3 + (end - at);
    }
    pos = end;
  }
  return out;
}

bool IsLoopbackHost(const std::string& hostText) {
  std::string host = hostText;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  if (strcasecmp(host.c_str(), "localhost") == 0 || strcasecmp(host.c_str(), "localhost.") == 0)
    return true;
  in_addr v4;
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6;
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
  }
  return false;
}

namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// One part of a URL as the transfer library reads it; empty when missing.
std::string Part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK || !text) return {};
  std::string s = text;
  curl_free(text);
  return s;
}

}  // namespace

TransportPlan PlanTransport(const std::string& address, bool credentialsSet) {
  TransportPlan plan;
  // Read as the transfer library reads it, so that the host decided on is
  // the host it connects to.
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  // Without a scheme the parse fails, so a bare host is refused.
  if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) {
    plan.refusal = "the address cannot be read";
    return plan;
  }
  // The library gives the scheme in lower case.
  const std::string scheme = Part(url.get(), CURLUPART_SCHEME);
  plan.loopback = IsLoopbackHost(Part(url.get(), CURLUPART_HOST));
  plan.credentials = credentialsSet || !Part(url.get(), CURLUPART_USER).empty() ||
                     !Part(url.get(), CURLUPART_PASSWORD).empty();
  if (scheme == "https" || scheme == "smtps") {
    plan.encryption = Encryption::Tls;
  } else if (scheme == "smtp") {
    plan.encryption = plan.loopback ? Encryption::StartTlsIfOffered : Encryption::StartTlsRequired;
  } else if (scheme == "http") {
    plan.encryption = Encryption::None;
    if (plan.credentials && !plan.loopback) {
      plan.refusal =
          "a user name and password are never sent over plain http to another machine; an "
          "https:// address carries them";
      return plan;
    }
  } else {
    // Reached by a scheme libcurl can parse but reports do not use, such as ftp.
    plan.refusal = "\"" + scheme + "\" is no way to send a report";
    return plan;
  }
  plan.allowed = true;
  return plan;
}

bool IsSecretSettingName(const std::string& name) {
  static constexpr size_t kLength = 8;  // "password"
  // The length check keeps the pointer inside the name: "CrashReportSmtpPassword" has 23
  // characters, so the comparison starts at 15.
  return name.size() >= kLength &&
         strcasecmp(name.c_str() + name.size() - kLength, "password") == 0;
}

std::string ExportSettingsForReport(platform::Settings& settings) {
  pugi::xml_document doc;
  if (!doc.load_string(settings.ExportXml().c_str())) return {};
  for (auto section : doc.child("Settings").children("Section"))
    for (auto value : section.children("Value")) {
      std::string text = value.text().as_string();
      // An empty secret stays empty, so the report still shows whether one was set.
      if (IsSecretSettingName(value.attribute("name").as_string()))
        text = text.empty() ? "" : "(set)";
      value.text() = RedactCredentials(text).c_str();
    }
  std::ostringstream out;
  doc.save(out, "  ");
  return out.str();
}

}  // namespace crashreport
