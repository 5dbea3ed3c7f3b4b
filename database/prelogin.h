// What the TDS pre-login exchange says about encryption: the first packet a
// client sends and the server's answer, both still in the clear.
#ifndef DATABASE_PRELOGIN_H_
#define DATABASE_PRELOGIN_H_

#include <cstddef>
#include <string>

namespace prelogin {

// TDS packet types of the client's pre-login and of the server's answer.
constexpr unsigned char kRequest = 0x12;
constexpr unsigned char kAnswer = 0x04;

// The ENCRYPTION option's values, and kAmbiguous for an answer that holds
// more than one such option, or an empty one.
enum Encryption { kAmbiguous = -2, kOff = 0, kOn = 1, kNotSupported = 2, kRequired = 3 };

// The length of the packet whose 8-byte header `bytes` starts with; 0 while
// the header is incomplete.
size_t PacketLength(const std::string& bytes);

// The ENCRYPTION option of the whole packet `packet` of type `type`; -1 when
// it is another packet or holds no such option, kAmbiguous when it holds
// more than one or an empty one.
int EncryptionOption(const std::string& packet, unsigned char type);

// True when the server's `answer` turns off the encryption the client's
// `asked` required. A server that can encrypt answers ON to ON, and one that
// cannot answers NOT_SUP; OFF, no option, several or an empty one are never
// the answer to a client that requires it, so they say that something on
// the way rewrote the exchange.
bool EncryptionRemoved(int asked, int answer);

}  // namespace prelogin

#endif  // DATABASE_PRELOGIN_H_
