// A DICOM print server written by others (dcmjs-dimse) for the print client
// tests, on 127.0.0.1. Usage:
//   node print_scp.js [--fail OP] [--reject]
//        listens on an ephemeral port, prints "READY <port>", then one line per
//        request it answers:
//          "NGET <class> <instance>", "NCREATE <class> <key>=<value>...",
//          "NSET <class> <rows>x<columns> <photometric> <bits stored>",
//          "NACTION <class> <action type>", "NDELETE <class>", "RELEASE";
//        --fail OP answers the first request of that kind (NCREATE-FILMBOX,
//        NSET, NACTION, ...) with the failure status 0xC000;
//        --silent OP never answers the first request of that kind (RELEASE too);
//        --reject refuses every association
const dimse = require('dcmjs-dimse');

const { Server, Scp, Dataset } = dimse;
const { NCreateResponse, NSetResponse, NActionResponse, NDeleteResponse, NGetResponse } = dimse.responses;
const { PresentationContextResult, RejectResult, RejectSource, RejectReason } = dimse.constants;

dimse.log.setLevel('error');

const args = process.argv.slice(2);
const flag = (name) => args.includes(name);
const value = (name) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : undefined;
};
let failAt = value('--fail');
let silentAt = value('--silent');

const SESSION = '1.2.840.10008.5.1.1.1';
const FILMBOX = '1.2.840.10008.5.1.1.2';
const GREY_BOX = '1.2.840.10008.5.1.1.4';
const IMPLICIT = '1.2.840.10008.1.2';
let nextUid = 1;
const newUid = () => `1.2.826.0.1.3680043.10.1111.${process.pid}.${nextUid++}`;
const say = (...words) => console.log(words.join(' '));
const text = (v) => (Array.isArray(v) ? v.join('\\') : v === undefined ? '' : String(v));

// True (once) for the request kind that is to stay unanswered.
function silent(kind) {
  if (silentAt && silentAt === kind) {
    silentAt = undefined;
    return true;
  }
  return false;
}

// Answers the first request of `kind` with a failure when asked to.
function status(kind) {
  if (failAt && failAt === kind) {
    failAt = undefined;
    return 0xc000;
  }
  return 0;
}

// "STANDARD\c,r" (the reader splits it at the backslash) gives c x r image boxes.
function boxCount(format) {
  const m = /(\d+)\s*,\s*(\d+)/.exec(text(format));
  return m ? parseInt(m[1], 10) * parseInt(m[2], 10) : 1;
}

class PrintScp extends Scp {
  associationRequested(association) {
    if (flag('--reject')) {
      this.sendAssociationReject(RejectResult.Permanent, RejectSource.ServiceUser, RejectReason.CalledAeNotRecognized);
      return;
    }
    for (const c of association.getPresentationContexts()) {
      const context = association.getPresentationContext(c.id);
      const syntaxes = context.getTransferSyntaxUids();
      context.setResult(PresentationContextResult.Accept, syntaxes.includes(IMPLICIT) ? IMPLICIT : syntaxes[0]);
    }
    this.sendAssociationAccept();
  }
  nGetRequest(request, callback) {
    say('NGET', request.getRequestedSopClassUid(), request.getRequestedSopInstanceUid());
    const response = NGetResponse.fromRequest(request);
    response.setDataset(new Dataset({ PrinterStatus: 'NORMAL', PrinterStatusInfo: 'NORMAL' }, IMPLICIT));
    response.setStatus(status('NGET'));
    callback(response);
  }
  nCreateRequest(request, callback) {
    const sopClass = request.getAffectedSopClassUid();
    const attrs = request.getDataset() ? request.getDataset().getElements() : {};
    const kind = sopClass === FILMBOX ? 'NCREATE-FILMBOX' : sopClass === SESSION ? 'NCREATE-SESSION' : 'NCREATE';
    const plain = Object.keys(attrs).filter((k) => k !== '_vrMap' && !(Array.isArray(attrs[k]) && typeof attrs[k][0] === 'object'));
    say('NCREATE', sopClass, ...plain.map((k) => `${k}=${text(attrs[k])}`));
    const response = NCreateResponse.fromRequest(request);
    if (!response.getAffectedSopInstanceUid()) response.setAffectedSopInstanceUid(newUid());
    if (sopClass === FILMBOX) {
      const boxes = [];
      for (let i = 0; i < boxCount(attrs.ImageDisplayFormat); i++)
        boxes.push({ ReferencedSOPClassUID: GREY_BOX, ReferencedSOPInstanceUID: newUid() });
      response.setDataset(new Dataset({ ImageDisplayFormat: text(attrs.ImageDisplayFormat), ReferencedImageBoxSequence: boxes }, IMPLICIT));
    }
    response.setStatus(status(kind));
    callback(response);
  }
  nSetRequest(request, callback) {
    const attrs = request.getDataset() ? request.getDataset().getElements() : {};
    const image = (attrs.BasicGrayscaleImageSequence || [])[0] || {};
    say('NSET', request.getRequestedSopClassUid(), `${image.Rows}x${image.Columns}`, text(image.PhotometricInterpretation),
      text(image.BitsStored));
    const response = NSetResponse.fromRequest(request);
    response.setStatus(status('NSET'));
    callback(response);
  }
  nActionRequest(request, callback) {
    say('NACTION', request.getRequestedSopClassUid(), request.getActionTypeId());
    if (silent('NACTION')) return;
    const response = NActionResponse.fromRequest(request);
    response.setStatus(status('NACTION'));
    callback(response);
  }
  nDeleteRequest(request, callback) {
    say('NDELETE', request.getRequestedSopClassUid());
    const response = NDeleteResponse.fromRequest(request);
    response.setStatus(status('NDELETE'));
    callback(response);
  }
  associationReleaseRequested() {
    say('RELEASE');
    if (silent('RELEASE')) return;
    this.sendAssociationReleaseResponse();
  }
}

const server = new Server(PrintScp);
server.on('listening', () => console.log(`READY ${server.server.address().port}`));
server.listen({ port: 0, host: '127.0.0.1' });
