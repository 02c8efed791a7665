/*
 * Extends the custom message with newsgroups: encoding goes through TmsArticleEncoder, while
 * clearing, reading headers and assigning each handle NewsGroups around the base class's work.
 */
#include "mail/msarticle.h"

#include "mail/msarticle_encoder.h"

namespace obnovnik {

void TmsArticle::EncodeTo(std::ostream& out) {
    TmsArticleEncoder encoder(*this);
    encoder.setOutput(out);
    encoder.EncodeMessage();
}

void TmsArticle::Clear() {
    TmsCustomMessage::Clear();
    NewsGroups.clear();
}

void TmsArticle::SetFromHeaders(const TmsHeaders& headers) {
    TmsCustomMessage::SetFromHeaders(headers);
    NewsGroups = GetHeaderValue(headers, "Newsgroups");
}

void TmsArticle::Assign(const TmsCustomMessage& source) {
    // Only an article carries newsgroups; from a plain message NewsGroups is left unchanged.
    if (const auto* article = dynamic_cast<const TmsArticle*>(&source)) {
        NewsGroups = article->NewsGroups;
    }
    TmsCustomMessage::Assign(source);
}

} // namespace obnovnik
