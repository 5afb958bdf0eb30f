#include "transfer/optimizer/probe_ticket.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace zarn {
namespace {

// Whatever happens to a ticket and its moves, its probe is given back exactly once.
TEST(ProbeTicketTest, GivesItsProbeBackExactlyOnce) {
  const struct {
    const char* name;
    std::function<void(ProbeTicket&)> use;
  } cases[] = {
      {"destroyed", [](ProbeTicket&) {}},
      {"released twice",
       [](ProbeTicket& ticket) {
         ticket.Release();
         ticket.Release();
       }},
      {"moved out, then both destroyed",
       [](ProbeTicket& ticket) { ProbeTicket moved(std::move(ticket)); }},
      {"moved onto an empty ticket, then released",
       [](ProbeTicket& ticket) {
         ProbeTicket other;
         other = std::move(ticket);
         other.Release();
         ticket.Release();
       }},
      {"replaced by an empty one", [](ProbeTicket& ticket) { ticket = ProbeTicket(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int givenBack = 0;
    {
      ProbeTicket ticket([&givenBack] { ++givenBack; });
      EXPECT_TRUE(ticket.IsHeld());
      c.use(ticket);
    }
    EXPECT_EQ(givenBack, 1);
  }
  // A ticket that replaces a held one gives back the one it replaces, and only that.
  int first = 0, second = 0;
  ProbeTicket ticket([&first] { ++first; });
  ticket = ProbeTicket([&second] { ++second; });
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
  ticket.Release();
  EXPECT_EQ(second, 1);
  EXPECT_FALSE(ticket.IsHeld());
}

}  // namespace
}  // namespace zarn
