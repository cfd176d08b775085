/*
 * Speaks just enough of the D-Bus protocol over a blocking Unix socket to learn whether a bus
 * answers and to fetch one string from a service on it. Opening runs in a fixed order: choose a
 * socket from the address list, connect, log in with text lines, then switch to binary messages
 * and wait for the reply to Hello. Later calls use the same socket and the same running serial,
 * which pairs a reply with its call. Marshal lays out what is sent, Unmarshal takes apart what
 * arrives. No step has a timeout, so a silent bus holds the calling thread.
 */
#include "vcl/bus_handshake.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vcl {

namespace {

// The message types and header fields of the D-Bus wire format that we use.
constexpr std::uint8_t kMethodCall = 1;
constexpr std::uint8_t kMethodReturn = 2;
constexpr std::uint8_t kError = 3;
// A flag for the header's third byte, not a message type: the bus is to answer with an error
// rather than start a service that is not running.
constexpr std::uint8_t kNoAutoStart = 2;
constexpr std::uint8_t kFieldPath = 1;
constexpr std::uint8_t kFieldInterface = 2;
constexpr std::uint8_t kFieldMember = 3;
constexpr std::uint8_t kFieldReplySerial = 5;
constexpr std::uint8_t kFieldDestination = 6;
constexpr std::uint8_t kFieldSignature = 8;
// More than any answer we ask for needs; a bigger one is not the bus's.
constexpr std::uint32_t kLongestMessage = 1 << 16;

// For an abstract name, `path` leaves out the zero byte that marks it as one; connectTo puts that
// byte in front.
struct SocketAddress {
    bool abstract = false;
    std::string path;
};

// A value of an address, with its %-escapes undone.
std::string unescaped(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must be there and strtol must use both, otherwise the percent sign is kept
        // as it stands: "%2fbus" gives "/bus", while "%2" and "%zz" stay unchanged.
        if (text[i] == '%' && i + 2 < text.size()) {
            const std::string hex(text.substr(i + 1, 2));
            char* end = nullptr;
            const long value = std::strtol(hex.c_str(), &end, 16);
            if (end == hex.c_str() + 2) {
                out += static_cast<char>(value);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// The first local socket a list of addresses names; none where an address of
// another kind comes first, since the bus library would try that one first.
std::optional<SocketAddress> socketOf(const std::string& addresses)
{
    std::string_view rest(addresses);
    // Empty entries are skipped and the first other entry decides, so "tcp:host=x;unix:path=/p"
    // gives nothing although a socket follows.
    while (!rest.empty()) {
        const std::size_t end = rest.find(';');
        const std::string_view address = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (address.empty())
            continue;
        if (!address.starts_with("unix:"))
            return std::nullopt;
        std::string_view keys = address.substr(5);
        // Keys may come in any order and unknown ones are passed over:
        // "unix:guid=ab,path=/run/bus" gives "/run/bus".
        while (!keys.empty()) {
            const std::size_t comma = keys.find(',');
            const std::string_view pair = keys.substr(0, comma);
            keys = comma == std::string_view::npos ? std::string_view() : keys.substr(comma + 1);
            if (pair.starts_with("path="))
                return SocketAddress {false, unescaped(pair.substr(5))};
            if (pair.starts_with("abstract="))
                return SocketAddress {true, unescaped(pair.substr(9))};
        }
        // unix:tmpdir= and the like are for a bus to listen on, not to connect to.
        return std::nullopt;
    }
    return std::nullopt;
}

// A message as the wire format lays it out, little-endian, aligned from its start.
class Marshal {
public:
    void byte(std::uint8_t v) { m_bytes.push_back(static_cast<char>(v)); }
    // Padding counts from the first byte of the message, which is why a message is built in one
    // Marshal from its start and not joined from separately built pieces.
    void align(std::size_t n)
    {
        while (m_bytes.size() % n)
            m_bytes.push_back('\0');
    }
    void u32(std::uint32_t v)
    {
        align(4);
        for (int i = 0; i < 4; ++i)
            byte(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void string(const std::string& v)
    {
        // The length leaves out the closing zero byte, which is written all the same; the reader
        // steps over it in the same way.
        u32(static_cast<std::uint32_t>(v.size()));
        m_bytes += v;
        m_bytes.push_back('\0');
    }
    // Unlike a string, a signature has a length of one byte and so needs no alignment.
    void signature(const std::string& v)
    {
        byte(static_cast<std::uint8_t>(v.size()));
        m_bytes += v;
        m_bytes.push_back('\0');
    }
    // A field is its code, the signature of its value, then the value, starting on a multiple of
    // 8. Object paths ('o') and strings ('s') have the same layout, so one function writes both.
    void field(std::uint8_t code, char type, const std::string& value)
    {
        align(8);
        byte(code);
        signature(std::string(1, type));
        string(value);
    }
    // Overwrites four bytes already written; `at` plus 4 must not pass the current size.
    void patch32(std::size_t at, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            m_bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
    }
    std::size_t size() const { return m_bytes.size(); }
    const std::string& bytes() const { return m_bytes; }

private:
    std::string m_bytes;
};

std::string methodCall(unsigned serial, std::uint8_t flags, const std::string& destination, const std::string& path,
                       const std::string& interface, const std::string& member)
{
    Marshal m;
    m.byte('l');
    m.byte(kMethodCall);
    m.byte(flags);
    m.byte(1);    // the protocol's version
    m.u32(0);     // no body
    m.u32(serial);
    m.u32(0);     // the header fields' length, filled in below
    const std::size_t fieldsStart = m.size();
    m.field(kFieldPath, 'o', path);
    m.field(kFieldInterface, 's', interface);
    m.field(kFieldMember, 's', member);
    m.field(kFieldDestination, 's', destination);
    // The fixed part is 16 bytes with this length at offset 12. It is patched before the last
    // padding because the length must not count that padding, though the header itself has to end
    // on a multiple of 8.
    m.patch32(12, static_cast<std::uint32_t>(m.size() - fieldsStart));
    m.align(8);
    return m.bytes();
}

// Reads the values of a received message, in the byte order it declares.
class Unmarshal {
public:
    // Keeps a reference to the bytes, so the string has to outlive the reader.
    Unmarshal(const std::string& bytes, bool little) : m_bytes(bytes), m_little(little) {}

    bool align(std::size_t n)
    {
        while (m_at % n)
            ++m_at;
        return m_at <= m_bytes.size();
    }
    bool byte(std::uint8_t& v)
    {
        if (m_at + 1 > m_bytes.size())
            return false;
        v = static_cast<std::uint8_t>(m_bytes[m_at++]);
        return true;
    }
    bool u32(std::uint32_t& v)
    {
        if (!align(4) || m_at + 4 > m_bytes.size())
            return false;
        v = 0;
        for (int i = 0; i < 4; ++i) {
            const auto b = static_cast<std::uint8_t>(m_bytes[m_at + static_cast<std::size_t>(i)]);
            // For the bytes 00 00 01 02, big-endian order shifts them by 24, 16, 8 and 0 and gives
            // 258.
            v |= static_cast<std::uint32_t>(b) << (8 * (m_little ? i : 3 - i));
        }
        m_at += 4;
        return true;
    }
    bool string(std::string& v)
    {
        std::uint32_t length = 0;
        // The extra 1 is the closing zero byte, which must have arrived too but is left out of
        // `v`.
        if (!u32(length) || m_at + length + 1 > m_bytes.size())
            return false;
        v = m_bytes.substr(m_at, length);
        m_at += length + 1;
        return true;
    }
    bool signature(std::string& v)
    {
        std::uint8_t length = 0;
        if (!byte(length) || m_at + length + 1u > m_bytes.size())
            return false;
        v = m_bytes.substr(m_at, length);
        m_at += length + 1u;
        return true;
    }
    std::size_t at() const { return m_at; }
    void seek(std::size_t at) { m_at = at; }

private:
    const std::string& m_bytes;
    bool m_little;
    std::size_t m_at = 0;
};

// The header fields we read: the serial a reply answers and the body's signature.
bool readFields(Unmarshal& in, std::size_t fieldsEnd, unsigned& replySerial, std::string& bodySignature);

} // namespace

// connectTo stores the socket before it connects, so this also closes one whose connection or
// login failed.
BusHandshake::~BusHandshake()
{
    if (m_socket >= 0)
        ::close(m_socket);
}

bool BusHandshake::reaches(const std::string& address)
{
    return socketOf(address).has_value();
}

bool BusHandshake::open(const std::string& address)
{
    if (!connectTo(address) || !authenticate())
        return false;
    if (!sendAll(methodCall(++m_serial, 0, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                            "Hello")))
        return false;
    const unsigned hello = m_serial;
    // The bus answers Hello first; its NameAcquired signal may follow and is
    // read past by the next call.
    int type = 0;
    unsigned answers = 0;
    std::string text;
    while (readMessage(type, answers, text)) {
        // Serial 0 stands for a reply whose header could not be read. It is accepted here because
        // Hello is the one call sent so far on this connection, so a reply can belong to nothing
        // else.
        if ((type == kMethodReturn || type == kError) && (answers == hello || answers == 0))
            return type == kMethodReturn;
    }
    return false;
}

// Needs an open() that succeeded: the check on the socket alone does not show that the login was
// completed.
std::optional<std::string> BusHandshake::callForString(const std::string& service, const std::string& path,
                                                       const std::string& interface, const std::string& member)
{
    if (m_socket < 0 || !sendAll(methodCall(++m_serial, kNoAutoStart, service, path, interface, member)))
        return std::nullopt;
    const unsigned call = m_serial;
    int type = 0;
    unsigned answers = 0;
    std::string text;
    while (readMessage(type, answers, text)) {
        // Passes over signals and unreadable headers, which carry serial 0 or another call's.
        if (answers != call)
            continue;
        // An error reply may carry a string as well, its message, so the type is checked before
        // the text is taken for an answer.
        if (type == kMethodReturn && !text.empty())
            return text;
        return std::nullopt;
    }
    return std::nullopt;
}

bool BusHandshake::connectTo(const std::string& address)
{
    const std::optional<SocketAddress> where = socketOf(address);
    sockaddr_un name {};
    name.sun_family = AF_UNIX;
    // A path must leave room for its closing zero byte and an abstract name for its leading one; a
    // longer name is refused, not cut short.
    const std::size_t room = sizeof name.sun_path - (where && where->abstract ? 1 : 0);
    if (!where || where->path.empty() || where->path.size() >= room)
        return false;
    std::memcpy(name.sun_path + (where->abstract ? 1 : 0), where->path.data(), where->path.size());
    // The length tells the kernel where the name ends. "/run/bus" counts 8 bytes and the closing
    // zero, 9 in all; the abstract name "bus" counts the leading zero and 3 bytes, 4 in all, since
    // a trailing zero would become part of the name.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + (where->abstract ? 1 : 0)
                                               + where->path.size() + (where->abstract ? 0 : 1));
    // Close-on-exec keeps the connection from being inherited by programs that this one starts.
    m_socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0)
        return false;
    int result;
    do
        result = ::connect(m_socket, reinterpret_cast<const sockaddr*>(&name), length);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

bool BusHandshake::authenticate()
{
    // The bus learns who we are from the socket; we say the same user id, in hex
    // of its decimal digits, as the EXTERNAL mechanism asks.
    const std::string uid = std::to_string(::getuid());
    std::string hex;
    // User id 1000 becomes "31303030": the character '1' is 0x31 and '0' is 0x30.
    for (const char c : uid) {
        static constexpr char kDigits[] = "0123456789abcdef";
        hex += kDigits[static_cast<unsigned char>(c) >> 4];
        hex += kDigits[static_cast<unsigned char>(c) & 15];
    }
    // The protocol opens with a single zero byte. It is built as a string of its own because a
    // literal starting with one would be read as empty.
    if (!sendAll(std::string(1, '\0') + "AUTH EXTERNAL " + hex + "\r\n"))
        return false;
    std::string line;
    if (!readLine(line) || !line.starts_with("OK "))
        return false;
    // BEGIN gets no reply; from here on both sides send binary messages.
    return sendAll("BEGIN\r\n");
}

bool BusHandshake::sendAll(const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a connection closed by the bus into a failed send; without it SIGPIPE
        // would by default end the program. A send may take part of the bytes, hence the loop.
        const ssize_t n = ::send(m_socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

bool BusHandshake::readLine(std::string& line)
{
    line.clear();
    char c;
    while (line.size() < 512) {
        // Reads one byte at a time so that nothing after the line end is taken from the socket and
        // lost to the next reader.
        const ssize_t n = ::recv(m_socket, &c, 1, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        if (c == '\n' && !line.empty() && line.back() == '\r') {
            line.pop_back();
            return true;
        }
        line += c;
    }
    return false;
}

bool BusHandshake::readMessage(int& type, unsigned& replySerial, std::string& text)
{
    // Appends to what `into` already holds, so offsets and alignment still count from the start of
    // the message. A closed connection counts as failure.
    auto readExactly = [this](std::string& into, std::size_t count) {
        std::size_t have = into.size();
        into.resize(have + count);
        while (have < into.size()) {
            const ssize_t n = ::recv(m_socket, into.data() + have, into.size() - have, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            have += static_cast<std::size_t>(n);
        }
        return true;
    };
    std::string message;
    if (!readExactly(message, 16))
        return false;
    const bool little = message[0] == 'l';
    if (!little && message[0] != 'B')
        return false;
    Unmarshal fixed(message, little);
    std::uint32_t bodyLength = 0, serial = 0, fieldsLength = 0;
    fixed.seek(4);
    if (!fixed.u32(bodyLength) || !fixed.u32(serial) || !fixed.u32(fieldsLength))
        return false;
    const std::size_t fieldsEnd = 16 + static_cast<std::size_t>(fieldsLength);
    // The body starts at the next multiple of 8: with 110 bytes of fields they end at 126 and the
    // body starts at 128, so 112 bytes and the body are still to be read.
    const std::size_t bodyStart = (fieldsEnd + 7) / 8 * 8;
    // The limits are tested before readExactly, so a huge length is turned down before memory is
    // set aside for it.
    if (fieldsLength > kLongestMessage || bodyLength > kLongestMessage
        || !readExactly(message, bodyStart - 16 + bodyLength))
        return false;
    type = static_cast<std::uint8_t>(message[1]);
    replySerial = 0;
    text.clear();
    // A header we cannot read leaves the message without a serial it answers:
    // it is still a whole message of the bus's.
    std::string bodySignature;
    Unmarshal in(message, little);
    in.seek(16);
    if (!readFields(in, fieldsEnd, replySerial, bodySignature)) {
        // readFields may have stored a serial before it failed, so it is cleared again.
        replySerial = 0;
        return true;
    }
    // A body that starts with another type leaves `text` empty, which callForString takes as no
    // answer.
    if (bodySignature.starts_with('s')) {
        in.seek(bodyStart);
        if (!in.string(text))
            text.clear();
    }
    return true;
}

namespace {

bool readFields(Unmarshal& in, std::size_t fieldsEnd, unsigned& replySerial, std::string& bodySignature)
{
    while (in.at() < fieldsEnd) {
        std::uint8_t code = 0;
        std::string signature;
        // After alignment the position is checked against the end again, as padding can carry it
        // past the last field into the body.
        if (!in.align(8) || in.at() >= fieldsEnd || !in.byte(code) || !in.signature(signature) || signature.size() != 1)
            return false;
        std::uint32_t number = 0;
        std::string value;
        switch (signature[0]) {
        case 'u':
            if (!in.u32(number))
                return false;
            if (code == kFieldReplySerial)
                replySerial = number;
            break;
        case 's':
        case 'o':
            if (!in.string(value))
                return false;
            break;
        case 'g':
            if (!in.signature(value))
                return false;
            if (code == kFieldSignature)
                bodySignature = value;
            break;
        // The length of a value of another type is not known here, so the next field cannot be
        // found and the whole header counts as unreadable.
        default:
            return false;
        }
    }
    return true;
}

} // namespace

} // namespace vcl
