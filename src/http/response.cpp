#include "http/response_impl.h"

#include "http/header_util.h"
#include "util/exchange_probe.h"

namespace bm::http {

Response::Response() = default;
Response::Response(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Response::Response(Response&&) noexcept = default;
Response& Response::operator=(Response&& other) noexcept {
  if (this != &other) {
    close();
    impl_ = std::move(other.impl_);
  }
  return *this;
}
Response::~Response() { close(); }

int Response::status() const { return impl_ ? impl_->status : 0; }

const std::vector<Header>& Response::headers() const {
  static const std::vector<Header> none;
  return impl_ ? impl_->headers : none;
}

const std::string* Response::header(std::string_view name) const {
  return impl_ ? findHeader(impl_->headers, name) : nullptr;
}

Result<std::string> Response::readBody() {
  if (!impl_) return Fail{FailureKind::Transport, "response is closed"};
  try {
    if (impl_->body) {
      std::string out = std::move(*impl_->body);
      impl_->body.reset();
      probe::decoded(out.size());
      return out;
    }
    if (!impl_->live) return std::string();
    auto raw = impl_->live->readBody();
    impl_->live.reset();
    if (!raw) return raw;
    auto decoded = decodeBody(impl_->coding, std::move(raw.value()), kMaxBodyBytes);
    if (!decoded) return Fail{decoded.kind(), impl_->errorPrefix + decoded.failure()};
    probe::decoded(decoded->size());
    return decoded;
  } catch (const std::exception& e) {
    impl_->live.reset();
    return Fail{FailureKind::Transport, impl_->errorPrefix + e.what()};
  }
}

void Response::close() {
  if (!impl_) return;
  if (impl_->live) impl_->live->release();
  impl_.reset();
}

}  // namespace bm::http
