#pragma once
// How the server's memory is kept and given back (glibc's malloc).
//
// By default glibc gives the free top of a heap back to the kernel once 128 KiB of it are free, and
// maps anything from 128 KiB up on its own: each film page (100 KB to 1 MB, built on whichever thread
// handled it) was then unmapped after its reply and faulted in again for the next one, with the TLB
// of every core flushed each time, a fifth of the page's CPU. The server keeps what it works with
// instead, and gives memory back when much of what it holds has stayed unused, as after a burst of
// connections has closed.

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstddef>

namespace ruvo::rooms {

// Keeps up to 2 MiB free in each of malloc's arenas instead of giving it back at every reply. Called
// once, at the start, before the server's threads.
void keep_working_memory();

// The process's resident bytes beyond what malloc has handed out: the free memory it holds, with
// the program's code and its threads' stacks.
std::size_t unused_resident_bytes();

// Every `period`, gives back the free memory of every arena when what lies unused has grown by more
// than `slack` since it last did. What it could not give back (free pieces smaller than a page between
// objects still in use) is not tried again and again.
class MemoryReturn {
public:
    MemoryReturn(boost::asio::io_context& ioc, std::chrono::milliseconds period, std::size_t slack);

private:
    void wait();

    boost::asio::steady_timer timer_;
    std::chrono::milliseconds period_;
    std::size_t slack_;
    std::size_t unused_after_trim_;
};

}  // namespace ruvo::rooms
