#pragma once

namespace obnovnik {

// A client that shows whether its time-out counter still runs once an operation has
// returned or raised: a tick left running would expire the next command before it began.
template <class Client> class CountingProbe : public Client {
public:
    bool Counting() const { return this->counter_.Running(); }
};

} // namespace obnovnik
