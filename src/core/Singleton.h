#pragma once

// Common base of the process-wide managers. It only gives them a virtual
// destructor; each manager has its own static instance() that creates the
// object on first use. Managers are never destroyed: they live until the
// process ends.
template <class T>
class Singleton
{
public:
    virtual ~Singleton() = default;
};
