// The page's entry: the style sheet and the fonts it names, then the installer drawn into #root
// with the bridge chosen for this page, its context asked for before the first frame is drawn.
import './styles/index.css';

import { createRoot } from 'react-dom/client';

import { App } from './app';
import { bridge, withContextAsked } from './bridge';

const root = document.getElementById('root');
if (root) createRoot(root).render(<App bridge={withContextAsked(bridge)} />);
