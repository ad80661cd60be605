// A live preview of the share picture, copied to the clipboard or saved as a PNG file.
import { useEffect, useRef, useState } from 'react';
import { ShellCommands, errorText, pictureUrl } from '../../engine';
import { Button, Dialog, Toggle } from '../../kit';
import { drawShareImage, loadIcon, shareFileName, shareSizes, type ShareOptions, type ShareShow, type ShareSize } from './share';

const toggles: [keyof ShareShow, string][] = [
  ['keyword', 'Keyword'],
  ['country', 'Country'],
  ['numbers', 'Rank numbers'],
  ['others', 'Other apps'],
  ['mark', 'Quorvix mark'],
];

function encode(canvas: HTMLCanvasElement): Promise<Blob> {
  return new Promise((done, fail) =>
    canvas.toBlob((blob) => (blob ? done(blob) : fail(new Error('The picture could not be made.'))), 'image/png'),
  );
}

export function ShareChartDialog({ options, close }: { options: ShareOptions; close: () => void }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const [size, setSize] = useState<ShareSize>('wide');
  const [show, setShow] = useState<ShareShow>({ keyword: true, country: true, numbers: true, others: true, mark: true });
  const [status, setStatus] = useState('');
  const [icon, setIcon] = useState<HTMLImageElement | null>(null);
  useEffect(() => {
    let live = true;
    void loadIcon(pictureUrl(options.icon, 100)).then((img) => live && setIcon(img));
    return () => {
      live = false;
    };
  }, [options.icon]);
  useEffect(() => {
    if (canvas.current) void drawShareImage(canvas.current, options, size, show, icon);
  }, [options, size, show, icon]);

  const fail = (e: unknown) =>
    setStatus(e instanceof Error && e.message ? errorText(e) : 'That did not work. Save it as a file instead.');
  const copy = async () => {
    try {
      const blob = await encode(canvas.current!);
      await navigator.clipboard.write([new ClipboardItem({ 'image/png': blob })]);
      setStatus('Picture copied');
    } catch (e) {
      fail(e);
    }
  };
  const save = async () => {
    try {
      const blob = await encode(canvas.current!);
      const path = await ShellCommands.savePicture(shareFileName(options.app, options.keyword, show.keyword), blob);
      if (path) setStatus('Picture saved');
    } catch (e) {
      fail(e);
    }
  };
  const { width, height } = shareSizes[size];
  return (
    <Dialog open onClose={close} title="Share this chart" width={1080}>
      <div className="d-share">
        <div className="d-share-preview">
          <canvas ref={canvas} role="img" aria-label="Preview of the picture" style={{ aspectRatio: `${width} / ${height}` }} />
        </div>
        <div className="d-share-side">
          <h3 className="t-heading-h5">Size</h3>
          <div className="d-share-sizes">
            {(Object.keys(shareSizes) as ShareSize[]).map((s) => (
              <Button key={s} pressed={s === size} onClick={() => setSize(s)}>
                <span
                  className="d-share-shape"
                  style={{ width: shareSizes[s].width / 80, height: shareSizes[s].height / 80 }}
                />
                {shareSizes[s].label}
              </Button>
            ))}
          </div>
          <h3 className="t-heading-h5">On the picture</h3>
          {toggles.map(([key, label]) => (
            <div key={key} className="d-share-toggle">
              <span>{label}</span>
              <Toggle label={label} checked={show[key]} onChange={(on) => setShow((s) => ({ ...s, [key]: on }))} />
            </div>
          ))}
          <p className="d-muted">Hide the keyword if it is your secret. The chart still makes sense.</p>
          {status && (
            <p role="status" className="d-share-status">
              {status}
            </p>
          )}
          <Button kind="main" size="lg" block icon="copy" onClick={() => void copy()}>
            Copy picture
          </Button>
          <Button size="lg" block icon="download-simple" onClick={() => void save()}>
            Save as PNG
          </Button>
        </div>
      </div>
    </Dialog>
  );
}
