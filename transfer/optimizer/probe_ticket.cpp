#include "transfer/optimizer/probe_ticket.h"

#include <utility>

namespace zarn {

ProbeTicket::ProbeTicket(std::function<void()> giveBack) : giveBack_(std::move(giveBack)) {}

// A moved-from std::function need not be empty: the source is emptied explicitly, so that
// only one ticket can give the probe back.
ProbeTicket::ProbeTicket(ProbeTicket&& other) noexcept
    : giveBack_(std::exchange(other.giveBack_, nullptr)) {}

ProbeTicket& ProbeTicket::operator=(ProbeTicket&& other) noexcept {
  if (this != &other) {
    Release();
    giveBack_ = std::exchange(other.giveBack_, nullptr);
  }
  return *this;
}

ProbeTicket::~ProbeTicket() { Release(); }

void ProbeTicket::Release() noexcept {
  if (std::function<void()> giveBack = std::exchange(giveBack_, nullptr)) giveBack();
}

}  // namespace zarn
