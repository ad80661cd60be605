import { startPage } from './frame/start';
import './styles/kit.css';
import './styles/frame.css';
import './styles/keywords.css';
import './styles/overview.css';
import './styles/research.css';

startPage(document.getElementById('root')!);
