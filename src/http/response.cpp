#include "http/response_impl.h"

#include <utility>

#include "http/header_util.h"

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
  return impl_ ? impl_->headerList() : none;
}

const std::string* Response::header(std::string_view name) const {
  return impl_ ? findHeader(impl_->headerList(), name) : nullptr;
}

Result<Body> Response::readBody() {
  if (!impl_) return Fail{FailureKind::Transport, "response is closed"};
  // Held here to its end, for the failure texts; its connection is already pooled or dropped by then.
  std::unique_ptr<Exchange> live;
  // Allocation (std::bad_alloc) and the pool's lock as the body ends (std::system_error) throw; none may leave a task.
  try {
    if (impl_->body) {
      if (impl_->visit) impl_->visit->decoded(impl_->body->size());
      return std::exchange(impl_->body, nullptr);
    }
    if (!impl_->live) return emptyBody();
    live = std::move(impl_->live);
    BodyCharge rawCharge(live->bodyBudget());
    auto raw = live->readBody(rawCharge);
    if (!raw) return std::move(raw).fail();
    BodyCharge decodedCharge(live->bodyBudget());
    auto decoded = decodeBody(impl_->coding, std::move(raw.value()), kMaxBodyBytes, decodedCharge);
    if (!decoded) return Fail{decoded.kind(), live->errorPrefix() + decoded.failure()};
    if (impl_->visit) impl_->visit->decoded(decoded->size());
    // An identity body is the raw one, already charged while it was read.
    return makeBody(std::move(decoded.value()),
                    std::move(impl_->coding == Coding::Identity ? rawCharge : decodedCharge));
  } catch (const std::exception& e) {
    return Fail{FailureKind::Transport, (live ? live->errorPrefix() : std::string()) + e.what()};
  }
}

void Response::close() {
  if (!impl_) return;
  if (impl_->live) impl_->live->release();
  impl_.reset();
}

}  // namespace bm::http
