#pragma once
// dcmjs-dimse (tests/peers, installed by npm ci) as the print client of a test:
// a script for a whole print job and a runner that spins the event loop while
// the peer talks to a server on this thread.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QString>

#include <functional>

namespace testpeers {

inline QString peersFolder() { return QStringLiteral(LUMIVAR_TEST_DATA "/../peers"); }
inline bool peersInstalled() { return QFileInfo::exists(peersFolder() + "/node_modules/dcmjs-dimse"); }

// One print job on 127.0.0.1:port: (optionally an N-GET of the printer), film
// session, film box of `format` in `orientation`, then the N-SETs that `cellsJs`
// queues, N-ACTION on the film box and N-DELETE of the session. `cellsJs` sees
// `cells` (the film box's Referenced Image Box Sequence), `later(request)`,
// `say(what, response)`, `meta`, `NSetRequest` and `Dataset`. Every answer is
// printed as its name and status ("session 0", "filmbox 0", "cells 2", "set 0",
// "print 0", "delete 0", "printer 0 NORMAL").
inline QString printJobScript(quint16 port, const QString& format, const QString& orientation, const QString& cellsJs,
                              bool getPrinter = false) {
  return QStringLiteral(R"(
const { Client, Dataset, requests } = require('dcmjs-dimse');
const { NGetRequest, NCreateRequest, NSetRequest, NActionRequest, NDeleteRequest } = requests;
const meta = '1.2.840.10008.5.1.1.9';
const client = new Client();
const later = (request) => client.network.requests.push(request);
const say = (what, r) => console.log(what + ' ' + r.getStatus());
const session = new NCreateRequest('1.2.840.10008.5.1.1.1', '', meta);
session.setDataset(new Dataset({ NumberOfCopies: '1' }, '1.2.840.10008.1.2'));
session.on('response', (r) => {
  say('session', r);
  const sessionUid = r.getAffectedSopInstanceUid();
  const box = new NCreateRequest('1.2.840.10008.5.1.1.2', '', meta);
  box.setDataset(new Dataset({
    ImageDisplayFormat: '%2',
    FilmOrientation: '%3',
    ReferencedFilmSessionSequence: [{ ReferencedSOPClassUID: '1.2.840.10008.5.1.1.1', ReferencedSOPInstanceUID: sessionUid }],
  }, '1.2.840.10008.1.2'));
  box.on('response', (rb) => {
    say('filmbox', rb);
    const boxUid = rb.getAffectedSopInstanceUid();
    const cells = rb.getDataset().getElement('ReferencedImageBoxSequence');
    console.log('cells ' + cells.length);
    %4
    const print = new NActionRequest('1.2.840.10008.5.1.1.2', boxUid, 1, meta);
    print.on('response', (ra) => say('print', ra));
    later(print);
    const del = new NDeleteRequest('1.2.840.10008.5.1.1.1', sessionUid, meta);
    del.on('response', (rd) => say('delete', rd));
    later(del);
  });
  later(box);
});
client.on('networkError', (e) => { console.log('network error ' + e); process.exitCode = 2; });
if (%5) {
  const get = new NGetRequest('1.2.840.10008.5.1.1.16', '1.2.840.10008.5.1.1.17', meta);
  get.on('response', (r) => console.log('printer ' + r.getStatus() + ' ' + r.getDataset().getElement('PrinterStatus')));
  client.addRequest(get);
}
client.addRequest(session);
client.send('127.0.0.1', %1, 'NODEPRINT', 'LUMIVAR');
)")
      .arg(port)
      .arg(QString(format).replace(QStringLiteral("\\"), QStringLiteral("\\\\")), orientation, cellsJs,
           getPrinter ? QStringLiteral("true") : QStringLiteral("false"));
}

// Cells script for printJobScript: every image box gets the same 2 x 2 8-bit image.
inline QString tinyGrayCellsJs() {
  return QStringLiteral(R"(
    cells.forEach((cell, i) => {
      const set = new NSetRequest('1.2.840.10008.5.1.1.4', cell.ReferencedSOPInstanceUID, meta);
      set.setDataset(new Dataset({
        ImageBoxPosition: i + 1,
        BasicGrayscaleImageSequence: [{
          SamplesPerPixel: 1, PhotometricInterpretation: 'MONOCHROME2', Rows: 2, Columns: 2,
          BitsAllocated: 8, BitsStored: 8, HighBit: 7, PixelRepresentation: 0,
          PixelData: [new Uint8Array([0, 80, 160, 240]).buffer],
        }],
      }, '1.2.840.10008.1.2'));
      set.on('response', (rs) => say('set', rs));
      later(set);
    });)");
}

struct NodeRun {
  bool started = false;
  int exitCode = -1;
  QString output;
};

// Runs the script with node in the peers folder and processes events until it
// has ended and `done()` holds (e.g. the server saw the association close), at
// most timeoutMs.
inline NodeRun runNodePeer(const QString& script, const std::function<bool()>& done, int timeoutMs = 60000) {
  NodeRun run;
  QProcess node;
  node.setWorkingDirectory(peersFolder());
  node.setProcessChannelMode(QProcess::MergedChannels);
  node.start(QStringLiteral("node"), {QStringLiteral("-e"), script});
  run.started = node.waitForStarted();
  if (!run.started) return run;
  QElapsedTimer t;
  t.start();
  while ((node.state() != QProcess::NotRunning || !done()) && t.elapsed() < timeoutMs)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  if (node.state() != QProcess::NotRunning) {
    node.kill();
    node.waitForFinished(5000);
  }
  run.exitCode = node.exitStatus() == QProcess::NormalExit ? node.exitCode() : -1;
  run.output = QString::fromUtf8(node.readAll());
  return run;
}

}  // namespace testpeers
