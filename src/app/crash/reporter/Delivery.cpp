/*
 * Sends a finished report archive with libcurl, either as an HTTP form upload or as a mail with an
 * attachment. Both paths build a Transfer, whose Start asks PlanTransport whether the address may
 * be used before a handle exists, then sets the shared options and creates the MIME body. The
 * caller adds its parts and headers, and Perform attaches the body and runs the transfer. Failures
 * come back as text in DeliveryResult, and ok is set only as the last step.
 */
#include "app/crash/reporter/Delivery.h"

#include <curl/curl.h>

#include <memory>

#include "app/crash/reporter/ReportPrivacy.h"

namespace crashreport {

namespace {

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MimeDeleter {
  void operator()(curl_mime* m) const { curl_mime_free(m); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using CurlPtr = std::unique_ptr<CURL, CurlDeleter>;
using MimePtr = std::unique_ptr<curl_mime, MimeDeleter>;
using ListPtr = std::unique_ptr<curl_slist, ListDeleter>;

// libcurl takes a return value other than the full chunk size as a write error and aborts, so the
// whole size is reported even when part of it is dropped. With 500 bytes kept and a chunk of 100,
// 12 are appended and 100 is returned.
size_t CollectBody(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  // Only the start of the answer is kept for the diagnostics.
  if (body->size() < 512) body->append(data, std::min(size * count, 512 - body->size()));
  return size * count;
}

// One transfer: the handle with the options both kinds share, and the
// archive as a MIME part.
struct Transfer {
  CurlPtr curl;
  MimePtr mime;
  // libcurl keeps a pointer to this buffer. The unique_ptr members make Transfer uncopyable and
  // its own destructor rules out an implicit move, so the address stays valid.
  char error[CURL_ERROR_SIZE] = "";

  TransportPlan plan;
  curl_slist* connectTo = nullptr;

  ~Transfer() { curl_slist_free_all(connectTo); }

  bool Start(const std::string& url, const char* protocols, const DeliveryOptions& options,
             DeliveryResult& result) {
    // Refusal comes before any handle or connection exists, and leaves result.unencrypted false.
    plan = PlanTransport(url, !options.user.empty() || !options.password.empty());
    if (!plan.allowed) {
      result.error = plan.refusal;
      return false;
    }
    result.unencrypted = plan.encryption == Encryption::None;
    curl.reset(curl_easy_init());
    if (!curl) {
      result.error = "the transfer library cannot start";
      return false;
    }
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, options.timeoutSeconds);
    // Certificates are checked (the library's default), and kept so.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
    if (!options.user.empty() || !options.password.empty()) {
      curl_easy_setopt(c, CURLOPT_USERNAME, options.user.c_str());
      curl_easy_setopt(c, CURLOPT_PASSWORD, options.password.c_str());
    }
    // What may go to this machine unencrypted must not go by a proxy.
    if (plan.loopback) curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    for (const auto& entry : options.connectTo)
      connectTo = curl_slist_append(connectTo, entry.c_str());
    if (connectTo) curl_easy_setopt(c, CURLOPT_CONNECT_TO, connectTo);
    mime.reset(curl_mime_init(c));
    return true;
  }

  curl_mimepart* AddArchive(const std::filesystem::path& archive, DeliveryResult& result) {
    curl_mimepart* part = curl_mime_addpart(mime.get());
    if (curl_mime_filedata(part, archive.c_str()) != CURLE_OK) {
      result.error = "the report archive cannot be read";
      return nullptr;
    }
    curl_mime_type(part, "application/zip");
    return part;
  }

  bool Perform(DeliveryResult& result) {
    // Attached only here, once the caller has added its parts; for SMTP the same structure becomes
    // the mail.
    curl_easy_setopt(curl.get(), CURLOPT_MIMEPOST, mime.get());
    CURLcode rc = curl_easy_perform(curl.get());
    if (rc != CURLE_OK) {
      result.error = error[0] ? std::string(error) : std::string(curl_easy_strerror(rc));
      return false;
    }
    return true;
  }
};

}  // namespace

DeliveryResult UploadReport(const std::string& url,
                            const std::vector<std::pair<std::string, std::string>>& fields,
                            const std::filesystem::path& archive, const DeliveryOptions& options) {
  DeliveryResult result;
  Transfer t;
  if (!t.Start(url, "http,https", options, result)) return result;
  for (const auto& [name, value] : fields) {
    curl_mimepart* part = curl_mime_addpart(t.mime.get());
    curl_mime_name(part, name.c_str());
    curl_mime_data(part, value.data(), value.size());
  }
  curl_mimepart* file = t.AddArchive(archive, result);
  if (!file) return result;
  curl_mime_name(file, "crashrpt");
  curl_mime_filename(file, archive.filename().c_str());
  // No "Expect: 100-continue" round trip: some upload scripts do not answer it.
  ListPtr headers(curl_slist_append(nullptr, "Expect:"));
  // libcurl does not copy header lists, so the list has to live until Perform returns, as do body
  // and the recipient list in MailReport.
  curl_easy_setopt(t.curl.get(), CURLOPT_HTTPHEADER, headers.get());
  std::string body;
  curl_easy_setopt(t.curl.get(), CURLOPT_WRITEFUNCTION, CollectBody);
  curl_easy_setopt(t.curl.get(), CURLOPT_WRITEDATA, &body);
  if (!t.Perform(result)) return result;
  long status = 0;
  curl_easy_getinfo(t.curl.get(), CURLINFO_RESPONSE_CODE, &status);
  // An HTTP error status is still CURLE_OK to libcurl, so it is checked here. Redirects are not
  // followed by default, so a 302 ends as a failure too.
  if (status < 200 || status > 299) {
    result.error = "the server answered " + std::to_string(status);
    return result;
  }
  result.ok = true;
  return result;
}

DeliveryResult MailReport(const std::string& smtpUrl, const std::string& mailbox,
                          const std::string& subject, const std::string& body,
                          const std::filesystem::path& archive, const DeliveryOptions& options) {
  DeliveryResult result;
  // The address goes into the mail's envelope and headers: a line break in
  // it would let the setting write further commands or headers.
  for (const std::string* text : {&mailbox, &subject})
    if (text->find_first_of("\r\n") != std::string::npos) {
      result.error = "the address or subject holds a line break";
      return result;
    }
  Transfer t;
  if (!t.Start(smtpUrl, "smtp,smtps", options, result)) return result;
  CURL* c = t.curl.get();
  // Without TLS a man in the middle who strips STARTTLS would get the
  // password and the report; only this machine itself may do without.
  const bool tryOnly = t.plan.encryption == Encryption::StartTlsIfOffered;
  // CURLUSESSL_ALL makes the transfer fail when TLS cannot be set up, while CURLUSESSL_TRY goes on
  // without it. The cast matters because the variadic call expects a long.
  curl_easy_setopt(c, CURLOPT_USE_SSL,
                   static_cast<long>(tryOnly ? CURLUSESSL_TRY : CURLUSESSL_ALL));
  std::string address = "<" + mailbox + ">";
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, address.c_str());
  ListPtr rcpt(curl_slist_append(nullptr, address.c_str()));
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());
  ListPtr headers(curl_slist_append(nullptr, ("Subject: " + subject).c_str()));
  curl_slist_append(headers.get(), ("From: " + address).c_str());
  curl_slist_append(headers.get(), ("To: " + address).c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_mimepart* text = curl_mime_addpart(t.mime.get());
  curl_mime_data(text, body.data(), body.size());
  curl_mime_type(text, "text/plain; charset=utf-8");
  curl_mimepart* file = t.AddArchive(archive, result);
  if (!file) return result;
  curl_mime_filename(file, archive.filename().c_str());
  // Base64 turns the binary zip into short text lines that mail servers pass on unchanged.
  curl_mime_encoder(file, "base64");
  if (!t.Perform(result)) return result;
  // The mail server has taken the message; whether it reaches the mailbox is not known here.
  result.ok = true;
  return result;
}

}  // namespace crashreport
