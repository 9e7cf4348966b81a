#include "provisioning/network/mail.h"

#include "support/cursor.h"

namespace nvk {
namespace {

std::string addressList(const Lines& addresses) {
  std::string list;
  for (const char* separator = ""; const std::string& address : addresses) {
    list += separator + address;
    separator = ", ";
  }
  return list;
}

std::string payloadOf(const Mail& mail) {
  const Lines lines{"To: " + addressList(mail.to),
                    "From: " + mail.from,
                    "Cc: " + addressList(mail.cc),
                    "Subject: " + mail.subject,
                    "",
                    mail.body};
  std::string payload;
  for (const std::string& line : lines) payload += line + "\r\n";
  return payload;
}

}  // namespace

CommResultCode sendMail(const MailServer& server, const Mail& mail) {
  Lines recipients = mail.to;
  recipients.insert(recipients.end(), mail.cc.begin(), mail.cc.end());
  // Without any, libcurl would ask the server for its help text and call that a success.
  if (recipients.empty()) return COMM_RESULT_BAD_RECIPIENTS;

  const std::string payload = payloadOf(mail);
  Cursor unsent{asBytes(payload)};

  Transfer transfer{"smtp,smtps", server.url};
  transfer.logIn(server.login);
  transfer.giveUpOnSilence();
  if (server.requiresTls) transfer.set(CURLOPT_USE_SSL, long{CURLUSESSL_ALL});
  transfer.set(CURLOPT_MAIL_FROM, mail.from.c_str());
  transfer.setList(CURLOPT_MAIL_RCPT, recipients);
  transfer.uploadFrom(
      [&](MutableBytes room) { return copyCut(room, unsent.takeUpTo(room.size())); });
  return transfer.perform({kLoginDenied, kUntrustedServer});
}

}  // namespace nvk
