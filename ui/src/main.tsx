import { startPage } from './frame/start';
import './styles/kit.css';
import './styles/frame.css';

startPage(document.getElementById('root')!);
