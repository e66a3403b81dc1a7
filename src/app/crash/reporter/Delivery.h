#pragma once
// Delivery of a report archive: an HTTP(S) multipart upload to the
// crash-report server, or an e-mail to the support mailbox over SMTP.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace crashreport {

struct DeliveryResult {
  bool ok = false;
  std::string error;         // the transfer's or the server's answer when not ok
  bool unencrypted = false;  // the report goes (or went) over plain http
};

struct DeliveryOptions {
  long timeoutSeconds = 120;
  // From their own settings; when both are empty, the address's user-info
  // (if any) is used.
  std::string user, password;
  // "HOST:PORT:CONNECT-HOST:CONNECT-PORT": reach HOST:PORT at another
  // address, the name staying what the rules go by (tests reach a named
  // server on a loopback port).
  std::vector<std::string> connectTo;
};

// POSTs multipart/form-data: each of `fields` as a text part, then the
// archive as the file part "crashrpt" (application/zip). A 2xx answer is
// success; anything else, or no answer, is a failure. Credentials never go
// over plain http to another machine: such an upload is refused unsent.
DeliveryResult UploadReport(const std::string& url,
                            const std::vector<std::pair<std::string, std::string>>& fields,
                            const std::filesystem::path& archive, const DeliveryOptions& options);

// Sends the archive as an attachment from and to `mailbox` through the mail
// server `smtpUrl`: smtps://, or smtp:// with STARTTLS, which must succeed
// unless the server is this machine itself (then it is used when offered).
DeliveryResult MailReport(const std::string& smtpUrl, const std::string& mailbox,
                          const std::string& subject, const std::string& body,
                          const std::filesystem::path& archive, const DeliveryOptions& options);

}  // namespace crashreport
