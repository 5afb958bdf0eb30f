#ifndef ZARN_TRANSFER_OPTIMIZER_PROBE_TICKET_H_
#define ZARN_TRANSFER_OPTIMIZER_PROBE_TICKET_H_

#include <functional>

namespace zarn {

// A probe of a node that the optimizer counts as in flight, held by the attempt that makes
// it. The probe is given back exactly once: by Release, or when the ticket is replaced or
// destroyed, whichever comes first. Move-only; an empty ticket holds nothing.
class ProbeTicket {
 public:
  ProbeTicket() = default;
  // `giveBack` runs once when the probe is given back; it must not throw.
  explicit ProbeTicket(std::function<void()> giveBack);
  ProbeTicket(ProbeTicket&& other) noexcept;
  ProbeTicket& operator=(ProbeTicket&& other) noexcept;
  ~ProbeTicket();

  void Release() noexcept;
  bool IsHeld() const { return static_cast<bool>(giveBack_); }

 private:
  std::function<void()> giveBack_;
};

}  // namespace zarn

#endif  // ZARN_TRANSFER_OPTIMIZER_PROBE_TICKET_H_
