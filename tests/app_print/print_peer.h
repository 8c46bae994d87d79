#pragma once
// Scripts for dcmjs-dimse as a print client of the running program: a `Peer` is
// one association that stays open between requests until it is released, so a
// script can keep two associations open at once and go on from either. Each
// request is awaited; the script prints what it wants to check, one line each.
#include <QString>

namespace testpeers {

// Defines `Peer`, the SOP class names and small data set builders, then runs
// `body` as the inside of an async function; an exception or a network error
// ends node with exit code 3, the end of `body` with 0.
inline QString printPeerScript(quint16 port, const QString& body) {
  return QStringLiteral(R"(
const { Client, Dataset, requests, log } = require('dcmjs-dimse');
const { NCreateRequest, NSetRequest, NActionRequest, NDeleteRequest } = requests;
log.setLevel('error');
const PORT = %1;
const GREY = '1.2.840.10008.5.1.1.9', COLOUR = '1.2.840.10008.5.1.1.18';
const SESSION = '1.2.840.10008.5.1.1.1', FILMBOX = '1.2.840.10008.5.1.1.2';
const GREY_BOX = '1.2.840.10008.5.1.1.4', COLOUR_BOX = '1.2.840.10008.5.1.1.4.1';
const IMPLICIT = '1.2.840.10008.1.2';
const say = (...words) => console.log(words.join(' '));

// The client releases on its own once its queue runs dry; the long linger keeps
// the association open until release(), and requests after the first go through
// the network's queue.
class Peer {
  constructor(meta) { this.meta = meta; this.client = new Client(); this.started = false; }
  send(request) {
    return new Promise((resolve, reject) => {
      request.on('response', resolve);
      if (!this.started) {
        this.started = true;
        this.client.on('networkError', (e) => reject(new Error('network error ' + e)));
        this.client.on('associationRejected', () => reject(new Error('association rejected')));
        this.client.on('closed', () => reject(new Error('association closed')));
        this.client.addRequest(request);
        this.client.send('127.0.0.1', PORT, 'NODEPRINT', 'LUMIVAR', { associationLingerTimeout: 600000 });
      } else {
        this.client.network.sendRequests(request);
      }
    });
  }
  release() {
    return new Promise((resolve) => {
      this.client.on('closed', resolve);
      this.client.network.sendAssociationReleaseRequest();
    });
  }
  create(sopClass, uid, attributes) {
    const r = new NCreateRequest(sopClass, uid, this.meta);
    r.setDataset(new Dataset(attributes, IMPLICIT));
    return this.send(r);
  }
  session(uid = '', copies = '1') { return this.create(SESSION, uid, { NumberOfCopies: copies }); }
  filmBox(sessionUid, format, orientation, uid = '') {
    return this.create(FILMBOX, uid, {
      ImageDisplayFormat: format,
      FilmOrientation: orientation,
      ReferencedFilmSessionSequence: [{ ReferencedSOPClassUID: SESSION, ReferencedSOPInstanceUID: sessionUid }],
    });
  }
  setImage(cell, attributes) {
    const r = new NSetRequest(cell.ReferencedSOPClassUID, cell.ReferencedSOPInstanceUID, this.meta);
    r.setDataset(new Dataset(attributes, IMPLICIT));
    return this.send(r);
  }
  print(filmBoxUid) { return this.send(new NActionRequest(FILMBOX, filmBoxUid, 1, this.meta)); }
  remove(sopClass, uid) { return this.send(new NDeleteRequest(sopClass, uid, this.meta)); }
}

// Image box contents: an 8-bit grey image whose window shows each value as
// that grey, and an 8-bit RGB image; `value(x, y)` gives the pixel.
const greyImage = (size, value) => {
  const px = new Uint8Array(size * size);
  for (let y = 0; y < size; y++) for (let x = 0; x < size; x++) px[y * size + x] = value(x, y);
  return { BasicGrayscaleImageSequence: [{
    SamplesPerPixel: 1, PhotometricInterpretation: 'MONOCHROME2', Rows: size, Columns: size,
    BitsAllocated: 8, BitsStored: 8, HighBit: 7, PixelRepresentation: 0,
    WindowCenter: '128', WindowWidth: '256', PixelData: [px.buffer], _vrMap: { PixelData: 'OB' } }] };
};
const colourImage = (size, rgb) => {
  const px = new Uint8Array(size * size * 3);
  for (let y = 0; y < size; y++) for (let x = 0; x < size; x++) px.set(rgb(x, y), (y * size + x) * 3);
  return { BasicColorImageSequence: [{
    SamplesPerPixel: 3, PhotometricInterpretation: 'RGB', PlanarConfiguration: 0, Rows: size, Columns: size,
    BitsAllocated: 8, BitsStored: 8, HighBit: 7, PixelRepresentation: 0, PixelData: [px.buffer], _vrMap: { PixelData: 'OB' } }] };
};
// "cells <n>" and one "cell <n> <class> <instance>" line per image box, in the
// order of the film box's Referenced Image Box Sequence.
const sayCells = (filmBoxResponse) => {
  const cells = filmBoxResponse.getDataset().getElement('ReferencedImageBoxSequence') || [];
  say('cells', cells.length);
  cells.forEach((c, i) => say('cell', i + 1, c.ReferencedSOPClassUID, c.ReferencedSOPInstanceUID));
  return cells;
};

(async () => {
%2
})().then(() => process.exit(0), (e) => { say('failed', e && e.stack ? e.stack : e); process.exit(3); });
)")
      .arg(port)
      .arg(body);
}

}  // namespace testpeers
