import 'tom-select/dist/css/tom-select.css';
import './base.css';
