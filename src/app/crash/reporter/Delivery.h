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
  std::string error;  // the transfer's or the server's answer when not ok
};

// POSTs multipart/form-data: each of `fields` as a text part, then the
// archive as the file part "crashrpt" (application/zip). A 2xx answer is
// success; anything else, or no answer, is a failure.
DeliveryResult UploadReport(const std::string& url,
                            const std::vector<std::pair<std::string, std::string>>& fields,
                            const std::filesystem::path& archive, long timeoutSeconds);

// Sends the archive as an attachment from and to `mailbox` through the mail
// server `smtpUrl` (smtp:// with STARTTLS when offered, or smtps://).
DeliveryResult MailReport(const std::string& smtpUrl, const std::string& mailbox,
                          const std::string& subject, const std::string& body,
                          const std::filesystem::path& archive, long timeoutSeconds);

}  // namespace crashreport
