#pragma once

#include "mail/msmessage.h"

namespace obnovnik {

// A news article: newsgroups in place of recipients.
class TmsArticle : public TmsCustomMessage {
public:
    std::string NewsGroups;

    void EncodeTo(std::ostream& out) override;
    void Clear() override;
    void SetFromHeaders(const TmsHeaders& headers) override;
    void Assign(const TmsCustomMessage& source) override;
};

} // namespace obnovnik
