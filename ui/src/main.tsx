import { startPage } from './frame/start';
import './styles/kit.css';
import './styles/frame.css';
import './styles/keywords.css';
import './styles/overview.css';
import './styles/research.css';
import './styles/panels.css';
import './styles/settings.css';
import './styles/reviews.css';
import './styles/competitors.css';

startPage(document.getElementById('root')!);
