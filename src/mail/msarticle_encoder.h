/*
 * Encodes a news article through the shared encoder, changing only the header writing; the article
 * must outlive the encoder.
 */
#pragma once

#include "mail/msarticle.h"
#include "mail/msmime_encoder.h"

namespace obnovnik {

class TmsArticleEncoder : public TmsCustomEncoder {
public:
    explicit TmsArticleEncoder(TmsArticle& article)
        : TmsCustomEncoder(article), article_(article) {}

protected:
    void WriteHeaders() override;

private:
    TmsArticle& article_;
};

} // namespace obnovnik
