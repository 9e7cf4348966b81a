// One mail through an SMTP server.
#pragma once

#include "provisioning/network/transfer.h"

namespace nvk {

struct MailServer {
  const char* url;
  Login login;
  bool requiresTls;
};

/// Only the body may hold a line break.
struct Mail {
  std::string from;
  Lines to;
  Lines cc;
  std::string subject;
  std::string body;
};

CommResultCode sendMail(const MailServer& server, const Mail& mail);

}  // namespace nvk
