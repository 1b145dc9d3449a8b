#pragma once
// Address helpers of the UDP side of the network core: IPv4 and MAC texts,
// subnet arithmetic on dotted texts, socket set-up and the random port of a
// send socket. No state; safe on any thread.

#include <QString>

class QRandomGenerator;

// Dotted text of an IPv4 address held in network byte order.
QString nint2string(quint32 address);
// Network-order value of a dotted text; INADDR_NONE (all bits set) for a text
// that is no address.
quint32 string2nint(const QString& text);

// "00:1a:2b:3c:4d:5e" from six bytes.
QString ethaddr2string(const unsigned char* bytes);
// Six bytes from a text of six ":"-separated hexadecimal parts; any other
// number of parts leaves `out` untouched. Always returns 0.
int string2ethaddr(const QString& text, unsigned char* out);

// Adds O_NONBLOCK to the descriptor's status flags; -1 on failure.
int set_socket_nonblock(int fd);

// A local port for a send socket: above 10000 and outside 10410..10419, the
// range of the text-protocol ports.
quint16 RandPort();
quint16 RandPort(QRandomGenerator& generator);

// Replaces the last part of a four-part dotted text by `value`.
bool setIPLast(QString& ip, int value);
// Byte-wise AND of two dotted IPv4 texts; empty when either is malformed.
QString getSubNet(const QString& address, const QString& netmask);
// The subnet of a card with its last part replaced by "255" (whatever the
// mask), the address the text protocol broadcasts to; empty when malformed.
QString subnetLast255(const QString& address, const QString& netmask);
