#pragma once
// Reader of one incoming message of the TCP message protocol. The session
// constructs it from a head (start line on, without the closing blank line),
// feeds it body bytes until getNeedLength() is 0 or less, asks
// analysisIntegrality() whether the message is complete and well formed, and
// takes the record with getFormData(). Headers are found by substring tests
// on each line; what is accepted is strict: GET/PUT/POST with a path or a
// reply, and a known content type.

#include "NetCore/CTask_FormData.h"

#include <QByteArray>
#include <QString>

class SCI_ExecObj_Recv_Base {
public:
    SCI_ExecObj_Recv_Base(const QByteArray& head, int sessionid);
    virtual ~SCI_ExecObj_Recv_Base();
    virtual void addBody(const QByteArray& bytes);
    virtual QByteArray showBody() const;
    virtual QString showHead() const;
    virtual int getNeedLength() const = 0;
    virtual bool analysisIntegrality() = 0;
    virtual CTask_FormData getFormData() const = 0;

    // Appends a copy of raw body bytes.
    void appendBody(const char* data, int size) { body.append(data, size); }
    // Room for `bytes` more body bytes without reallocating.
    void reserveBody(int bytes);

    int sessionid;
    bool isresponse = false;
    QString head;
    QByteArray body;
};

class SCI_ExecObj_Recv : public SCI_ExecObj_Recv_Base {
public:
    SCI_ExecObj_Recv(const QByteArray& head, int sessionid);

    int getNeedLength() const override;
    bool analysisIntegrality() override;
    CTask_FormData getFormData() const override;

    // The body parses; each fills `form` and returns whether it was accepted,
    // and when not, may tell why in `why`. JSON that names a key twice in
    // one object, nests too deep or is too large refuses the message; a
    // multipart JSON part that is merely not JSON is dropped.
    static bool analysisIntegrality_json(const QByteArray& body, CTask_FormData& form, QString* why = nullptr);
    static bool analysisIntegrality_multipart(const QByteArray& boundary, const QByteArray& body, CTask_FormData& form,
                                              QString* why = nullptr);
    static bool analysisIntegrality_file(const QByteArray& body, CTask_FormData& form);

    // The start line and headers as one line of text, for log messages;
    // after a refused body also why it was refused.
    QString describe() const;

    QString method;
    QString url;
    QString taskid;
    QString contenttype;
    int contentlength = 0;
    // False when a Content-Length line holds no length (not a number, a
    // negative one, or nothing): the stream can no longer be cut into
    // messages. contentLengthText keeps what it held.
    bool contentLengthValid = true;
    QString contentLengthText;
    CTask_FormData formdata;
    // Why analysisIntegrality() refused the body, when it can tell.
    QString refusal;
};

// UTF-8 text of `bytes` up to the first NUL byte.
QString tcpTextUpToNul(const char* data, int size);
