/*
 * Writes an article's headers: From with name and address, then Newsgroups, the extra headers,
 * Subject only when set, and Mime-Version for MIME encoding.
 */
#include "mail/msarticle_encoder.h"

namespace obnovnik {

void TmsArticleEncoder::WriteHeaders() {
    WriteLine("From:     " + HeaderText(article_.Sender.Name()) + " <" +
              HeaderText(article_.Sender.Address()) + ">");
    WriteLine("Newsgroups: " + HeaderText(article_.NewsGroups));
    WriteExtraHeaders();
    if (!article_.Subject().empty()) {
        WriteLine("Subject:  " + HeaderText(article_.Subject()));
    }
    if (article_.Encoding == TMsgEncoding::meMIME) {
        WriteLine("Mime-Version: 1.0");
    }
}

} // namespace obnovnik
